// Runs the depackers of the packer table (src/depack/PackerTable.h) on whole
// packed files, the way DepackIfPacked hands them their data, or through
// the file path (Img::LoadHead).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "depack/PackerTable.h"

namespace harness {

// Packer numbers, as the table's rows are indexed. PowerPacker stands for
// any of its efficiency rows: they share the depacker.
enum Packer : uint8_t {
    Atomik = kPackerAtomik,
    Ice210 = kPackerIce210,
    Ice240 = kPackerIce240,
    Lz77Ray = kPackerLz77Ray,
    PowerPacker = kPackerPowerPackerUnknown,
    SpeedPacker = kPackerSpeedPacker,
    StoneCracker = kPackerStoneCracker,
    TurboPacker = kPackerTurboPacker,
};

enum class Outcome { Ok, Invalid, EndOfData };

struct Result {
    Outcome outcome = Outcome::Invalid;
    std::string error;          // the failure's text
    std::vector<uint8_t> data;  // the n output bytes (also after a failure)
};

// A depacker's whole input: the data block, n, the extra argument and the 16
// header bytes of the file (PowerPacker
// takes its offset widths from there).
struct DepackInput {
    PackedDepacker depack = nullptr;
    std::vector<uint8_t> data;
    uint32_t n = 0;
    uint32_t extra = 0;
    uint8_t header[16] = {};
    uint8_t fill = 0;  // what the output holds before the depacker writes it
};

// The depacker alone, on exact-size copies of its input and output so that the
// sanitizers see any access outside them.
Result Run(const DepackInput& in);

// The table row's depacker on an already cut-out data block; `widths` go to
// bytes 4 to 7 of the header.
Result DepackData(uint8_t packer, const std::vector<uint8_t>& data, uint32_t n, uint32_t extra = 0,
                  const uint8_t* widths = nullptr);

// The block of the file that its packer's depacker receives, found through
// the table (signature, header reader, data offset), with n and the extra
// argument. The header's own checks are not made here.
DepackInput CutOut(const std::vector<uint8_t>& file);
Result DepackFile(const std::vector<uint8_t>& file);

// The file path: the bytes are written to a file and opened with Img::LoadHead.
struct FileResult {
    bool ok = false;
    std::string error;
    uint8_t packerNumber = 0;
    std::vector<uint8_t> data;  // the unpacked bytes when packed
};
FileResult LoadThroughFile(const std::vector<uint8_t>& file);

// Expects the file to unpack to `data` through the depacker and through the
// file path (as packer number `packerNumber`), and through libancient as a
// second reader when `crossCheck` is set and the library is present.
void ExpectUnpacksTo(const std::vector<uint8_t>& file, const std::vector<uint8_t>& data, uint8_t packerNumber,
                     bool crossCheck);

// The depacker on copies of in.data with one bit flipped in every `step`-th
// byte from `from` up to `to`: any outcome but a fault (the sanitizers watch).
void DepackWithBitFlips(const DepackInput& in, size_t from, size_t to, size_t step);

}  // namespace harness
