// The packer table: one row per packer number, with everything that
// recognition, the header checks and the dispatch need to know about it.
// DepackIfPacked and the depack tests both work from it.
#pragma once

#include <cstdint>
#include <span>

#include "depack/Depack.h"

// What a packed file's first 16 bytes (and, for PowerPacker, its last four)
// say. `end` is where the packed data ends: the file must be at least that
// long, and bytes behind it are not part of the packed data.
struct PackedHeader {
    uint8_t number = 0;           // the packer number (PowerPacker: by its efficiency)
    uint32_t n = 0;               // the unpacked size
    uint64_t end = 0;             // offset of the first byte behind the packed data
    uint32_t extra = 0;           // the depacker's extra argument
    const char* error = nullptr;  // a failure format whose %s is the name of `number`
};

// header: the first 16 bytes; trailer: the last 4 (only rows that read it
// look at it); fileLength: L.
using PackedHeaderReader = void (*)(const uint8_t* header, const uint8_t* trailer, uint64_t fileLength,
                                    PackedHeader& out);
// A depacker with the common shape: header = the file's first 16 bytes,
// `extra` = the row's extra argument.
using PackedDepacker = Status (*)(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t* header,
                                  uint32_t extra);

struct PackerRow {
    const char* name;
    char signature[5];      // compared at offset 0; "" when the row is not found by a signature of its own
    uint8_t widths[4];      // PowerPacker efficiencies: the offset widths in bytes 4 to 7 that name them
    uint32_t dataOffset;    // where the packed data handed to the depacker starts
    // The most output bytes one packed byte can give, from the format's
    // cheapest long token, rounded up generously. A header that claims more
    // cannot be right; checking it keeps a tiny damaged file from reserving
    // gigabytes.
    uint32_t maxExpansion;
    bool readsTrailer;      // the header reader needs the file's last four bytes
    PackedHeaderReader readHeader;
    PackedDepacker depack;
    // Found by a pattern of the header rather than a signature: a file whose
    // header or stream does not hold is taken as not packed.
    bool guessed = false;
};

// Index = packer number (PackerNumber).
extern const PackerRow kPackers[kPackerCount];

// The row of the packer whose signature (or, for LZ77 (ray), pattern) the 16
// header bytes carry; null for a file that is not packed.
const PackerRow* FindPacker(const uint8_t* header);

// The PowerPacker efficiency that bytes 4 to 7 name, or kPackerPowerPackerUnknown.
uint8_t PowerPackerEfficiency(const uint8_t* widths);
