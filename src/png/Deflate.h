// The Deflate compressor (RFC 1951): one final block of the smallest of the
// three block types, exact longest matches within 32768 bytes, a greedy parse
// improved by replacing matches that cost more than their literals; and the
// smallest mode, which parses harder in several blocks.
//
// Failures come back as a Status with the compressor's text.
#pragma once

#include <cstdint>
#include <memory>

#include "core/Img.h"
#include "core/Status.h"

struct DeflateResult {
    uint32_t byteCount = 0;  // (bits written + 7) / 8
    uint32_t bitCount = 0;   // size of the chosen block in bits, as priced
    uint8_t blockType = 0;   // 0 stored, 1 fixed Huffman, 2 dynamic Huffman
    uint8_t passes = 0;      // passes after which the chosen block was smallest (1..16)
};

// Compresses `length` bytes of `data` into a new buffer stored in *output.
// With both output and result null it only builds the process-wide tables.
Status DeflateCompress(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result);

// The smallest stream this compressor finds, whatever DeflateCompress would
// write: besides that stream, dynamic blocks whose parses are the cheapest
// paths through the input under costs taken from the previous parse,
// iterated. The input is cut into blocks where its statistics change, and
// each block is parsed on its own. The smaller stream is kept. Fills
// *output and *result alike. Inputs longer than DeflateParams::smallestBand
// are parsed in bands of that size, each in blocks of its own. The work is
// shared among up to `threads` threads; the stream is the same for any number.
Status DeflateCompressSmallest(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result,
                               unsigned threads = 1);

// The standard compressor's result for `data` (the stream DeflateCompress
// writes, whose size *result gets) and, in *start, the matches the smallest
// mode's parse of the same data begins with, so that a parse that follows
// does not find them again. Inputs the smallest mode parses in bands leave
// *start empty. `data` must outlive *start.
struct SmallestPrepared;
struct SmallestPreparedDeleter {
    void operator()(SmallestPrepared* prepared) const;
};
using SmallestStart = std::unique_ptr<SmallestPrepared, SmallestPreparedDeleter>;
Status DeflateCompressKeepingMatches(const uint8_t* data, uint32_t length, DeflateResult* result, SmallestStart* start);
// DeflateCompressSmallest of the data `start` was made from: the same stream.
Status DeflateCompressSmallest(SmallestStart start, ByteBuffer* output, DeflateResult* result, unsigned threads);

// The fast mode, for pictures written often and looked at briefly
// (thumbnails): a greedy parse with one probe per position into a table of
// three-byte hashes, in blocks of DeflateParams::fastBlockSymbols symbols,
// each the smallest of the three block types. Fills *output and *result
// alike (passes is 1, blockType that of the last block).
Status DeflateCompressFast(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result);
