// Small greedy packers that write PowerPacker 2.0, StoneCracker 4.04, Turbo
// Packer and SpeedPacker 3 files, for checking the depackers (and, through
// libancient, the packers themselves) on streams with every kind of token.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace greedy {

struct Packed {
    std::vector<uint8_t> file;   // the whole packed file, header included
    std::set<std::string> used;  // names of the token kinds the stream contains
    uint32_t padBits = 0;        // PowerPacker: the skip count; StoneCracker: 16 - B
};

// Bits in the order a depacker reads them, for building small streams by hand.
struct BitList {
    std::vector<uint8_t> bits;
    // `count` bits of value, most significant first.
    BitList& Put(uint32_t value, uint32_t count)
    {
        for (uint32_t i = count; i-- > 0;)
            bits.push_back(uint8_t((value >> i) & 1));
        return *this;
    }
};

// A "PP20" file around the bits, padded to whole longwords by the skip count.
Packed PowerPackerFile(const BitList& b, std::array<uint8_t, 4> widths, uint32_t n);
// An "S404" file around the bits: the first total % 16 of them go into W
// (all 16 when fullFirstWord is set and the total is a multiple of 16).
Packed StoneCrackerFile(const BitList& b, uint32_t q, uint32_t n, bool fullFirstWord = false);

// "PP20" with the four offset widths of an efficiency (for example 9, 10, 12, 13).
Packed PackPowerPacker(const std::vector<uint8_t>& data, std::array<uint8_t, 4> widths);

// "S404" with offset parameter q (6 to 16; libancient takes only 10 to 14,
// the values the original packer writes).
Packed PackStoneCracker(const std::vector<uint8_t>& data, uint32_t q);

// "TPWM".
Packed PackTurboPacker(const std::vector<uint8_t>& data);

struct SpeedOptions {
    uint8_t x = 0;            // special low nibble of offsets; 0: plain offsets
    bool picture = false;     // set F bit 7: the depacker regroups 4-bit pixels into planes
    bool zeroZ = true;        // write the optional zero byte in front of m
    bool matches = true;      // false: only single-byte tokens
    uint8_t b1 = 2;           // dictionary index widths (less one) and base of form 2
    uint8_t b2 = 3;
    uint8_t dictBase = 8;
    uint8_t dictSize = 24;
    uint32_t minStream = 16;  // at least this many stream bytes (filler tokens)
};
// "SPv3". The input needs at least one byte.
Packed PackSpeedPacker(const std::vector<uint8_t>& data, const SpeedOptions& options);

}  // namespace greedy
