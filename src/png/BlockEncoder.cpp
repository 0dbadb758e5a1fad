/*
 * Prices and writes Deflate blocks from a working parse, which tells for each position whether a
 * match is taken there. One walk does both jobs: without a writer it adds up bits and turns
 * matches into literals where those are cheaper, with one it puts out the codes and leaves the
 * parse alone. ResetWorkingLengths() fills the working parse from the best matches and has to run
 * before the first count or encode. Dropped matches stay dropped until the next reset, so pricing
 * passes build on one another.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "png/BitWriter.h"
#include "png/DeflateTables.h"
#include "png/DeflateWork.h"

namespace {


// The bits of a dynamic block's header, from BTYPE to the last code length.
uint64_t HeaderBits(const DynamicCodes& codes, const DeflateTables& t)
{
    // Has to agree with the total of PutDynamicHeader(). With hclen 19, the part before the
    // run-length sequence is 17 + 57 = 74 bits.
    const CodeLengthCoding& h = codes.header;
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(h.hclen);
    for (uint32_t k = 0; k < h.sequence.count; ++k)
        bits += h.code[h.sequence.entries[k].symbol].length + t.codeLengthExtraBits[h.sequence.entries[k].symbol];
    return bits;
}

// The header and the symbols' codes (extra bits left out) of a block with these counts.
uint64_t CodedBits(const DynamicCodes& codes, const uint32_t* litLen, const uint32_t* dist, const DeflateTables& t)
{
    // Extra bits depend on the parse and not on the codes, so leaving them out shifts all
    // candidates equally and their order holds.
    uint64_t bits = HeaderBits(codes, t);
    for (uint32_t s = 0; s < 286; ++s)
        bits += uint64_t(litLen[s]) * codes.litLen[s].length;
    for (uint32_t s = 0; s < 30; ++s)
        bits += uint64_t(dist[s]) * codes.dist[s].length;
    return bits;
}

// Neighbouring symbols of similar counts (within `tolerance` of their
// mean) get their mean count, when at least four are alike: equal counts
// give equal code lengths, which the header's run-length codes take cheaply.
void EvenOutCounts(const uint32_t* in, uint32_t n, double tolerance, uint32_t* out)
{
    // Zeros stay zero, or an unused symbol would get a code; other counts stay at least 1, or a
    // used symbol would lose its code.
    std::copy(in, in + n, out);
    for (uint32_t i = 0; i < n;) {
        if (in[i] == 0) {
            ++i;
            continue;
        }
        uint32_t j = i;
        uint64_t sum = 0;
        while (j < n && in[j] != 0) {
            // The first count is compared with itself, so a run has at least one symbol and the
            // outer loop advances. With tolerance 0.2 the counts 10, 11, 9, 10 meet the means 10,
            // 10, 10.5, 10 and all become 10.
            const double mean = j > i ? double(sum) / (j - i) : in[j];
            if (std::fabs(in[j] - mean) > tolerance * mean)
                break;
            sum += in[j++];
        }
        if (j - i >= 4)
            std::fill(out + i, out + j, std::max<uint32_t>(1, uint32_t(std::lround(double(sum) / (j - i)))));
        i = j;
    }
}

// The working parse of the wide layout: a length per position (under 3 for
// a literal) and the sources.
struct WideParse {
    uint16_t* work;
    const MatchInfo* info;

    uint32_t Length(uint32_t p) const { return work[p]; }
    uint32_t Distance(uint32_t p) const { return p - info[p].source; }
    // Clears all n positions, not just p: the walk then steps through them singly, and a length
    // left at p + 1 would be taken as a match.
    void Drop(uint32_t p, uint32_t n) { std::fill(work + p, work + p + n, uint16_t(0)); }
};

// The working parse of the compact layout: a bit per position, set where
// its match is taken, whose length is measured from the bytes.
struct CompactParse {
    const uint8_t* d;
    uint32_t length;
    const uint16_t* distance;
    uint64_t* chosen;

    uint32_t Length(uint32_t p) const
    {
        // The shift binds tighter than the &, so this tests one bit: p = 130 is bit 2 of word 2.
        if (!(chosen[p >> 6] >> (p & 63) & 1))
            return 0;
        // Capped at the bytes left, so that a match near the end is not measured past the data.
        return MatchLength(d + p, d + p - distance[p], 0, std::min(kMaxMatch, length - p));
    }
    uint32_t Distance(uint32_t p) const { return distance[p]; }
    void Drop(uint32_t p, uint32_t n)
    {
        for (uint32_t q = p; q < p + n; ++q)
            chosen[q >> 6] &= ~(uint64_t(1) << (q & 63));
    }
};

}  // namespace

void DeflateWork::ResetWorkingLengths()
{
    // The best lengths fill the first length_ entries and the working copy the next length_, so
    // drops leave the originals intact.
    if (layout_ == Layout::wide) {
        std::memcpy(bestMatchLen_ + length_, bestMatchLen_, size_t(length_) * sizeof(uint16_t));
        return;
    }
    // Distance 0 means no match. Bits past the end stay 0: 70 positions take two words, the second
    // with six bits in use.
    for (uint32_t w = 0; w < (length_ + 63) / 64; ++w) {
        uint64_t bits = 0;
        for (uint32_t i = 0; i < 64 && 64 * w + i < length_; ++i)
            bits |= uint64_t(distance_[64 * w + i] != 0) << i;
        chosen_[w] = bits;
    }
}

void DeflateWork::CountSymbols(uint32_t* litLen, uint32_t* dist) const { CountSymbolsIn(0, length_, litLen, dist); }

void DeflateWork::CountSymbolsIn(uint32_t begin, uint32_t end, uint32_t* litLen, uint32_t* dist) const
{
    if (layout_ == Layout::wide)
        CountParsed(WideParse{bestMatchLen_ + length_, matchInfo_}, begin, end, litLen, dist);
    else
        CountParsed(CompactParse{data_, length_, distance_, chosen_}, begin, end, litLen, dist);
}

// A match that starts before end is counted whole, so end has to be a position where the walk
// lands; otherwise the bytes past it would belong to the next range too.
template <class Parse>
void DeflateWork::CountParsed(const Parse& parse, uint32_t begin, uint32_t end, uint32_t* litLen,
                              uint32_t* dist) const
{
    const DeflateTables& t = GetDeflateTables();
    std::fill(litLen, litLen + 286, 0u);
    std::fill(dist, dist + 30, 0u);
    for (uint32_t p = begin; p < end;) {
        const uint32_t n = parse.Length(p);
        if (n < 3) {
            ++litLen[data_[p]];
            ++p;
            continue;
        }
        ++litLen[t.lengthSymbol[n]];
        ++dist[t.distanceSymbol[parse.Distance(p)]];
        p += n;
    }
    // The end-of-block symbol occurs once per block, and counting it gives it a code even when the
    // range is empty.
    ++litLen[256];
}

uint64_t DeflateWork::EncodeSymbols(uint32_t begin, uint32_t end, const SymbolCode* litLen, const SymbolCode* dist,
                                    BitWriter* writer, bool* changed)
{
    if (layout_ == Layout::wide) {
        // The view holds only pointers, so what Drop() clears stays cleared in this object's
        // arrays.
        WideParse parse{bestMatchLen_ + length_, matchInfo_};
        return EncodeParsed(parse, begin, end, litLen, dist, writer, changed);
    }
    CompactParse parse{data_, length_, distance_, chosen_};
    return EncodeParsed(parse, begin, end, litLen, dist, writer, changed);
}

// With the same codes, a writing pass after a pricing pass makes the same choices and returns the
// same total. *changed is only ever set here, so the caller has to clear it.
template <class Parse>
uint64_t DeflateWork::EncodeParsed(Parse& parse, uint32_t begin, uint32_t end, const SymbolCode* litLen,
                                   const SymbolCode* dist, BitWriter* writer, bool* changed)
{
    const DeflateTables& t = GetDeflateTables();
    const uint8_t* d = data_;
    uint64_t bits = 0;
    for (uint32_t p = begin; p < end;) {
        const uint32_t n = parse.Length(p);
        if (n < 3) {
            const SymbolCode& c = litLen[d[p]];
            // Put() sends the lowest bit first while Deflate sends Huffman codes from the top bit,
            // so the tables must hold codes already reversed.
            bits += c.length;
            if (writer)
                writer->Put(c.code, c.length);
            ++p;
            continue;
        }
        const uint32_t distance = parse.Distance(p);
        const SymbolCode& lc = litLen[t.lengthSymbol[n]];
        const SymbolCode& dc = dist[t.distanceSymbol[distance]];
        const uint32_t matchCost = lc.length + t.lengthExtraBits[n] + dc.length + t.distanceExtraBits[distance];
        // The same bytes as literals; given up as soon as they cannot be cheaper.
        uint32_t literalCost = 0;
        bool literalsCheaper = true;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t len = litLen[d[p + i]].length;
            // Length 0 means this literal has no code in the table, so the match cannot be
            // replaced.
            if (literalCost >= matchCost || len == 0) {
                literalsCheaper = false;
                break;
            }
            literalCost += len;
        }
        // The last literal is added after the loop's test: against a match of 19 bits, three
        // literals of 7 pass at 0, 7 and 14 but end at 21. A tie keeps the match.
        literalsCheaper = literalsCheaper && literalCost < matchCost;
        if (literalsCheaper) {
            bits += literalCost;
            if (writer) {
                for (uint32_t i = 0; i < n; ++i)
                    writer->Put(litLen[d[p + i]].code, litLen[d[p + i]].length);
            } else {
                // The next count sees literals here, so dynamic codes built from it can differ
                // from the ones just priced.
                parse.Drop(p, n);
                if (changed)
                    *changed = true;
            }
        } else {
            bits += matchCost;
            if (writer) {
                writer->Put(lc.code, lc.length);
                writer->Put(t.lengthExtraValue[n], t.lengthExtraBits[n]);
                writer->Put(dc.code, dc.length);
                writer->Put(t.distanceExtraValue[distance], t.distanceExtraBits[distance]);
            }
        }
        p += n;
    }
    bits += litLen[256].length;
    if (writer)
        writer->Put(litLen[256].code, litLen[256].length);
    return bits;
}

uint64_t DeflateWork::EncodeBlock(uint32_t type, BitWriter* writer, bool* changed)
{
    const DeflateTables& t = GetDeflateTables();
    if (type == 0) {
        // The length field has 16 bits. The 0 returned here marks a failure, not a size.
        if (length_ >= 65536) {
            Note(Status::Failure("At least 65536 bytes in stored block"));
            return 0;
        }
        if (writer) {
            writer->Put(1, 3);
            writer->AlignToByte();
            writer->Put(length_, 16);
            writer->Put(~length_ & 0xFFFF, 16);
            writer->PutBytes(data_, length_);
        }
        // The first 8 bits are the 3 header bits and 5 of padding, which is exact for a block
        // starting on a byte boundary.
        return 8 + 32 + 8 * uint64_t(length_);
    }
    if (type == 1) {
        if (writer)
            writer->Put(1 | 1 << 1, 3);
        // Pricing with the fixed codes drops matches from the same working parse that the dynamic
        // type counts.
        return 3 + EncodeSymbols(0, length_, t.fixedLitLen, t.fixedDist, writer, changed);
    }
    return EncodeDynamic(0, length_, true, writer, changed);
}

uint64_t DeflateWork::EncodeDynamicRange(uint32_t begin, uint32_t end, bool final, BitWriter* writer, bool* changed)
{
    return EncodeDynamic(begin, end, final, writer, changed);
}

uint64_t DeflateWork::EncodeDynamic(uint32_t begin, uint32_t end, bool final, BitWriter* writer, bool* changed)
{
    const DeflateTables& t = GetDeflateTables();
    uint32_t litLenCounts[286], distCounts[30];
    // Counted afresh on each call, so matches dropped by an earlier pricing pass shape the new
    // codes.
    CountSymbolsIn(begin, end, litLenCounts, distCounts);
    Note(BuildDynamicCodes(litLenCounts, distCounts, &dynamic_));
    if (evenedCodes_) {
        uint64_t least = CodedBits(dynamic_, litLenCounts, distCounts, t);
        for (const double tolerance : {0.2, 0.5, 1.0}) {
            uint32_t litLen[286], dist[30];
            EvenOutCounts(litLenCounts, 286, tolerance, litLen);
            EvenOutCounts(distCounts, 30, tolerance, dist);
            Note(BuildDynamicCodes(litLen, dist, &trial_));
            // Codes from evened counts are priced on the real ones: the symbols may take more
            // bits, and the trial wins only if its header saves more than that.
            const uint64_t bits = CodedBits(trial_, litLenCounts, distCounts, t);
            if (bits < least) {
                least = bits;
                dynamic_ = trial_;
            }
        }
    }
    return PutDynamicHeader(dynamic_, final, writer) +
           EncodeSymbols(begin, end, dynamic_.litLen, dynamic_.dist, writer, changed);
}

uint64_t PutDynamicHeader(const DynamicCodes& codes, bool final, BitWriter* writer)
{
    const DeflateTables& t = GetDeflateTables();
    const CodeLengthCoding& h = codes.header;
    uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(h.hclen);
    if (writer) {
        writer->Put((final ? 1 : 0) | 2 << 1, 3);
        // The fields hold offsets from the smallest allowed values: hlit 286 is sent as 29, hclen
        // 19 as 15.
        writer->Put(codes.hlit - 257, 5);
        writer->Put(codes.hdist - 1, 5);
        writer->Put(h.hclen - 4, 4);
        // Lengths go out in Deflate's fixed order, not by symbol, so a tail of unused ones can be
        // left off through hclen.
        for (uint32_t i = 0; i < h.hclen; ++i)
            writer->Put(h.code[kCodeLengthOrder[i]].length, 3);
    }
    for (uint32_t k = 0; k < h.sequence.count; ++k) {
        const CodeLengthEntry e = h.sequence.entries[k];
        const SymbolCode& c = h.code[e.symbol];
        const uint32_t extraBits = t.codeLengthExtraBits[e.symbol];
        bits += c.length + extraBits;
        if (writer) {
            writer->Put(c.code, c.length);
            writer->Put(e.extra, extraBits);
        }
    }
    return bits;
}
