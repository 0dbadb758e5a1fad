// The compressor's tuning: how many passes, parses and repeat distances it
// tries, and how much working storage it keeps. Changing any of them changes
// the streams it writes.
#pragma once

#include <cstddef>
#include <cstdint>

struct DeflateParams {
    // Pricing passes of the standard compressor per block type: matches that
    // cost more than their literals are dropped until none is left.
    static constexpr uint32_t maxPasses = 16;
    // The smallest mode's schedule: parses of the whole input before it is cut
    // into blocks, parses per block at most, and parses without gain after
    // which a block is left as it is; the number of repeat distances offered.
    // (Over the corpus pictures more parses gain a few hundred bytes in
    // seconds; eight repeat distances gain 0.01 % in 10 % more time.)
    static constexpr uint32_t wholeRounds = 4;
    static constexpr uint32_t blockRounds = 12;
    static constexpr uint32_t patience = 2;
    static constexpr uint32_t repeatDistances = 4;
    // Gains under 1 / 2^smallGainShift of a block count as none.
    static constexpr uint32_t smallGainShift = 13;
    // The smallest mode's cut into blocks: no block of fewer symbols than
    // this is cut, cuts are probed at this many evenly spaced symbols, and a
    // cut is taken when it costs up to this many bits more than the whole.
    static constexpr uint32_t splitMinSymbols = 256;
    static constexpr uint32_t splitProbes = 32;
    static constexpr uint64_t splitCutSlack = 48;
    // The fast mode's blocks: symbols per block (each block gets codes of its own).
    static constexpr uint32_t fastBlockSymbols = 16384;
    // Longer inputs are parsed by the smallest mode in bands of this many
    // bytes (a band ends its last block): its storage stays that of one
    // band per thread, and a cut costs a block header at most.
    static constexpr uint32_t smallestBand = uint32_t(1) << 20;
    // The standard compressor keeps the matches of inputs of this many bytes
    // and more in the compact layout (DeflateWork.h): about 2.1 bytes per
    // input byte against 12, at some time for measuring lengths again. The
    // streams are the same.
    static constexpr uint32_t compactFrom = uint32_t(1) << 20;
    // Working storage above this size is released after the call instead of kept for the next.
    static constexpr size_t keptScratch = size_t(64) << 20;
};
