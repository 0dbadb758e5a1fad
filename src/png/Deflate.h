// The Deflate compressor (RFC 1951): one final block of the smallest of the
// three block types, exact longest matches within 32768 bytes, a greedy parse
// improved by replacing matches that cost more than their literals. It also
// yields the CRC-32 and Adler-32 of its input.
//
// The longest matches are found with one binary tree per three-byte prefix,
// ordered by the bytes that follow and by age, so the work per position does
// not grow with the number of earlier positions that share the prefix.
//
// Failures throw DeflateError (a wide text). Each thread has its own working
// storage, so calls on different threads do not disturb each other.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Img.h"
#include "png/DeflateError.h"
#include "png/Huffman.h"

struct DeflateResult {
    uint32_t crc32 = 0;
    uint32_t adler32 = 0;    // s2 << 16 | s1
    uint32_t byteCount = 0;  // (bits written + 7) / 8
    uint32_t bitCount = 0;   // size of the chosen block in bits, as priced
    uint8_t blockType = 0;   // 0 stored, 1 fixed Huffman, 2 dynamic Huffman
    uint8_t passes = 0;      // passes after which the chosen block was smallest (1..16)
};

// Compresses `length` bytes of `data` into a new buffer stored in *output.
// With both output and result null it only builds the process-wide tables.
void DeflateCompress(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result);

// The smallest stream this compressor finds, whatever DeflateCompress would
// write: besides that stream, dynamic blocks whose parses are the cheapest
// paths through the input under costs taken from the previous parse,
// iterated. The input is cut into blocks where its statistics change, and
// each block is parsed on its own. The smaller stream is kept. Fills
// *output and *result alike.
void DeflateCompressSmallest(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result);

// The standard CRC-32 (reflected polynomial 0xEDB88320). Pass the CRC of the
// preceding bytes as `previous` to continue it over more data.
uint32_t Crc32(const uint8_t* data, size_t length, uint32_t previous = 0);

inline constexpr uint32_t kMaxMatch = 258;
inline constexpr uint32_t kWindow = 32768;
inline constexpr uint32_t kMaxPasses = 16;

// A position of the input: the previous position with the same three bytes
// (within the window) and the position its best match copies from. 0 means
// none: position 0 can never be a match source.
struct MatchInfo {
    uint32_t prev = 0;
    uint32_t source = 0;
};

class BitWriter;

// Memory a compression keeps between calls on one thread, so that a batch of
// pictures does not map and unmap its working storage once per picture.
struct DeflateScratch {
    struct Block {
        std::unique_ptr<uint8_t[], FreeDeleter> bytes;
        size_t size = 0;
    };
    Block matchInfo, lengths, keys, sorted, tree, runs;
    size_t total() const
    {
        return matchInfo.size + lengths.size + keys.size + sorted.size + tree.size + runs.size;
    }
};

// The working storage and steps of one compression. DeflateCompress drives
// it; tests use it to look at the matches and the passes.
class DeflateWork {
public:
    DeflateWork(const uint8_t* data, uint32_t length);
    ~DeflateWork();
    DeflateWork(const DeflateWork&) = delete;
    DeflateWork& operator=(const DeflateWork&) = delete;

    // All of the match finder: checksums, the three-byte pass, the run pass
    // and the longest-match pass.
    void FindMatches();
    // Its steps, for a second match finder in the tests: zeroed match storage,
    // the checksums of the input, the run pass over the three-byte matches,
    // and the longest matches by binary trees.
    void AllocateMatchStorage();
    void ComputeChecksums();
    void ApplyRuns();
    void FindLongestMatches();
    MatchInfo* matchInfoData() { return matchInfo_; }
    uint16_t* bestMatchLenData() { return bestMatchLen_; }

    // Copies the match finder's lengths into the working lengths.
    void ResetWorkingLengths();
    // Prices (writer null) or writes one final block of `type`. When pricing,
    // matches that cost more than their literals become literals for the
    // following passes and *changed is set. Returns the block's size in bits.
    uint64_t EncodeBlock(uint32_t type, BitWriter* writer, bool* changed);
    // Symbol counts of the current working lengths, end-of-block included.
    void CountSymbols(uint32_t* litLen, uint32_t* dist) const;
    // The same for the symbols that start in [begin, end), and one dynamic
    // block of them, BFINAL set when `final`: its size in bits, written when
    // writer is set. Pricing turns matches dearer than their literals into
    // literals, as EncodeBlock does. begin and end lie on symbol starts.
    void CountSymbolsIn(uint32_t begin, uint32_t end, uint32_t* litLen, uint32_t* dist) const;
    uint64_t EncodeDynamicRange(uint32_t begin, uint32_t end, bool final, BitWriter* writer, bool* changed = nullptr);

    // When set, each dynamic block also tries codes built from evened-out
    // counts, whose code lengths run-length code better in the header, and
    // takes them when the block gets smaller. The standard compressor leaves it off.
    void TryEvenedCodes(bool on) { evenedCodes_ = on; }

    const uint8_t* data() const { return data_; }
    uint32_t length() const { return length_; }
    const MatchInfo& matchInfo(uint32_t p) const { return matchInfo_[p]; }
    uint16_t bestMatchLen(uint32_t p) const { return bestMatchLen_[p]; }
    uint16_t workingLen(uint32_t p) const { return bestMatchLen_[length_ + p]; }
    uint16_t* workingLengthsData() { return bestMatchLen_ + length_; }

    // With a record set before FindMatches, the match finder also keeps for
    // every position the nearest match of each length: entries (length << 16
    // | distance - 1) of increasing length, those of position p from
    // offsets[p] to offsets[p + 1]. For the smallest mode's parse.
    struct MatchChoices {
        std::vector<uint32_t> offsets;
        std::vector<uint32_t> entries;
    };
    void KeepMatchChoices(MatchChoices* choices) { choices_ = choices; }
    uint32_t crc32() const { return crc32_; }
    uint32_t adler32() const { return adler32_; }

private:
    void FindPreviousPositions();
    uint64_t EncodeDynamic(uint32_t begin, uint32_t end, bool final, BitWriter* writer, bool* changed);
    uint64_t EncodeSymbols(uint32_t begin, uint32_t end, const SymbolCode* litLen, const SymbolCode* dist,
                           BitWriter* writer, bool* changed);

    const uint8_t* data_;
    uint32_t length_;
    DeflateScratch scratch_;
    MatchInfo* matchInfo_ = nullptr;
    // Two arrays: the match finder's lengths, then the working copy the passes change.
    uint16_t* bestMatchLen_ = nullptr;
    DynamicCodes dynamic_;
    DynamicCodes trial_;
    bool evenedCodes_ = false;
    MatchChoices* choices_ = nullptr;
    uint32_t crc32_ = 0;
    uint32_t adler32_ = 1;
};

// The block choice and the passes over a work whose matches are found:
// fills *output and *result as DeflateCompress does.
void DeflateEncode(DeflateWork& work, ByteBuffer* output, DeflateResult* result);

// Writes bits least significant first into a zeroed buffer; never past its end.
class BitWriter {
public:
    BitWriter(uint8_t* buffer, uint64_t capacityBytes) : buffer_(buffer), capacity_(capacityBytes) {}
    void Put(uint32_t value, uint32_t bits);
    void AlignToByte();
    void PutBytes(const uint8_t* bytes, uint32_t n);
    uint64_t bitsWritten() const { return bitPos_; }
    bool overflowed() const { return overflow_; }

private:
    uint8_t* buffer_;
    uint64_t capacity_;
    uint64_t bitPos_ = 0;
    bool overflow_ = false;
};
