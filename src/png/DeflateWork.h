// The working storage and steps of one compression: the match finder
// (MatchFinder.cpp), the block encoder (BlockEncoder.cpp), and the parses
// that drive them (DefaultParse.cpp, SmallestParse.cpp). Each thread has its
// own spare storage, so calls on different threads do not disturb each other.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Img.h"
#include "core/Status.h"
#include "png/Deflate.h"
#include "png/Huffman.h"
#include "png/MatchFinder.h"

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
    // How the matches are kept. Wide: a MatchInfo and two 16-bit lengths per
    // position, which the smallest mode's parses set freely; everything below
    // that names MatchInfo or the lengths' arrays is of this layout only.
    // Compact, for the standard compressor on long inputs (a little over two
    // bytes per position): the distance of each position's longest match and
    // a bit of the working parse; lengths are measured again from the bytes.
    // Both give the same matches and the same streams.
    enum class Layout { wide, compact };
    DeflateWork(const uint8_t* data, uint32_t length, Layout layout = Layout::wide);
    ~DeflateWork();
    // A work for another thread on the same input and matches: it shares
    // `shared`'s match storage and working lengths (each thread changes only
    // its own ranges of them) and has codes and a failure of its own.
    struct SharedView {};
    DeflateWork(DeflateWork& shared, SharedView);
    DeflateWork(const DeflateWork&) = delete;
    DeflateWork& operator=(const DeflateWork&) = delete;

    // All of the match finder: the three-byte pass, the run pass and the
    // longest-match pass. Fails when its storage cannot be had.
    Status FindMatches();
    // Its steps, for a second match finder in the tests: zeroed match storage,
    // the run pass over the three-byte matches, and the longest matches by
    // binary trees.
    Status AllocateMatchStorage();
    void ApplyRuns();
    Status FindLongestMatches();
    MatchInfo* matchInfoData() { return matchInfo_; }
    uint16_t* bestMatchLenData() { return bestMatchLen_; }

    // Frees the storage that only the three-byte pass uses, for a work that
    // parses long after its matches are found (the bands of the smallest mode).
    void ReleaseSortStorage();

    // Copies the match finder's lengths into the working lengths.
    void ResetWorkingLengths();
    // Prices (writer null) or writes one final block of `type`. When pricing,
    // matches that cost more than their literals become literals for the
    // following passes and *changed is set. Returns the block's size in bits;
    // a block that cannot be made is noted in failure().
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
    Layout layout() const { return layout_; }
    // The match finder's match at p in either layout: its length (0 for none) and its source.
    uint32_t MatchLengthAt(uint32_t p) const;
    uint32_t MatchSourceAt(uint32_t p) const;

    // With a record set before FindMatches, the match finder also keeps for
    // every position the nearest match of each length (MatchChoices).
    using MatchChoices = ::MatchChoices;
    void KeepMatchChoices(MatchChoices* choices) { choices_ = choices; }

    // The first failure of the steps that report none themselves (code
    // construction, a stored block too long); the entry points return it.
    const Status& failure() const { return failure_; }
    void Note(Status status) const
    {
        if (!status.ok() && failure_.ok())
            failure_ = std::move(status);
    }

private:
    Status FindPreviousPositions();
    Status FindCompactMatches();
    template <class Store>
    Status FindPreviousIn(Store& store);
    template <class Store>
    void ApplyRunsTo(Store& store);
    template <class Store>
    Status FindLongestIn(Store& store);
    template <class Parse>
    void CountParsed(const Parse& parse, uint32_t begin, uint32_t end, uint32_t* litLen, uint32_t* dist) const;
    template <class Parse>
    uint64_t EncodeParsed(Parse& parse, uint32_t begin, uint32_t end, const SymbolCode* litLen,
                          const SymbolCode* dist, BitWriter* writer, bool* changed);
    uint64_t EncodeDynamic(uint32_t begin, uint32_t end, bool final, BitWriter* writer, bool* changed);
    uint64_t EncodeSymbols(uint32_t begin, uint32_t end, const SymbolCode* litLen, const SymbolCode* dist,
                           BitWriter* writer, bool* changed);

    const uint8_t* data_;
    uint32_t length_;
    DeflateScratch scratch_;
    MatchInfo* matchInfo_ = nullptr;
    // Two arrays: the match finder's lengths, then the working copy the passes change.
    uint16_t* bestMatchLen_ = nullptr;
    Layout layout_ = Layout::wide;
    // The compact layout: distances (0 for none) and the working parse's bits.
    uint16_t* distance_ = nullptr;
    uint64_t* chosen_ = nullptr;
    DynamicCodes dynamic_;
    DynamicCodes trial_;
    bool evenedCodes_ = false;
    MatchChoices* choices_ = nullptr;
    mutable Status failure_;
};

// A dynamic block's header, BTYPE to the last code length (BFINAL set when
// `final`): its size in bits, written when writer is set.
uint64_t PutDynamicHeader(const DynamicCodes& codes, bool final, BitWriter* writer);

// The block choice and the passes over a work whose matches are found:
// fills *output and *result as DeflateCompress does.
Status DeflateEncode(DeflateWork& work, ByteBuffer* output, DeflateResult* result);

