// Runs the PowerPacker, SpeedPacker, StoneCracker and Turbo Packer depackers
// on whole packed files, the way Img::DepackIfPacked hands them their data, or
// through the file path (Img::LoadHead).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace harness {

enum class Packer { PowerPacker, SpeedPacker, StoneCracker, TurboPacker };

enum class Outcome { Ok, Invalid, EndOfData };

struct Result {
    Outcome outcome = Outcome::Invalid;
    std::vector<uint8_t> data;  // the n output bytes (also after a failure)
};

// The depacker alone, on exact-size copies of its input and output so that the
// sanitizers see any access outside them. Unpacked size and extra arguments
// come from the file's header or trailer. Other exceptions propagate.
Result DepackFile(Packer packer, const std::vector<uint8_t>& file);

// The depacker on an already cut-out data block.
Result DepackData(Packer packer, const std::vector<uint8_t>& data, uint32_t n, uint32_t skip = 0,
                  const uint8_t* widths = nullptr);

// The block of the file that the depacker receives, with n and the extra argument.
struct DepackInput {
    std::vector<uint8_t> data;
    uint32_t n = 0;
    uint32_t skip = 0;
    uint8_t widths[4] = {};
};
DepackInput CutOut(Packer packer, const std::vector<uint8_t>& file);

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
void ExpectUnpacksTo(Packer packer, const std::vector<uint8_t>& file, const std::vector<uint8_t>& data,
                     uint8_t packerNumber, bool crossCheck);

// The depacker on copies of in.data with one bit flipped in every `step`-th
// byte from `from` up to `to`: any outcome but a fault (the sanitizers watch).
void DepackWithBitFlips(Packer packer, const DepackInput& in, size_t from, size_t to, size_t step);

}  // namespace harness
