// Small greedy packers that write PowerPacker 2.0, StoneCracker 4.04, Turbo
// Packer and SpeedPacker 3 files, for checking the depackers (and, through
// libancient, the packers themselves) on streams with every kind of token.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <initializer_list>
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
    bool literalsOnly = false;  // every byte a literal token (a tree of two leaves)
    uint8_t b1 = 2;           // dictionary index widths (less one) and base of form 2
    uint8_t b2 = 3;
    uint8_t dictBase = 8;
    uint8_t dictSize = 24;
    uint32_t minStream = 16;  // at least this many stream bytes (filler tokens)
};
// Writes a SpeedPacker stream by mirroring the depacker's reader: every byte
// the depacker will take becomes a slot in take order, and bits land in the
// slots that the depacker's bit buffer will have loaded at that moment.
class SpeedStreamWriter {
public:
    std::vector<uint8_t> slots;  // in take order: slot 0 is the stream's last byte
    bool slotCreated = false;    // a slot was added since the flag was cleared
    uint32_t giveBacks = 0;      // times the marker fell out on a push-back

    // Bits of the bit buffer not read yet.
    uint32_t bitsLeft() const { return uint32_t(buffered_.size()); }
    // True while a byte given back by a push-back waits to be taken again.
    bool pending() const { return !giveBack_.empty(); }
    // A byte the depacker takes directly.
    void Take(uint8_t v);
    // Bits the depacker reads through its bit buffer, most significant first.
    void Bit(uint32_t b);
    void Bits(uint32_t v, uint32_t k);
    // A bit the depacker reads and pushes back: its value is whatever is written next.
    void PeekBit();
    // The depacker's push-back of the last bit read (or of the last bit of a
    // byte taken directly).
    void PushBack();
    // The byte that becomes the bit buffer's first content: seven data bits
    // and the marker.
    void StartBitBuffer();
    // The whole "SPv3" file for n unpacked bytes (the stream needs 16 bytes or more).
    std::vector<uint8_t> File(uint32_t n) const;

private:
    struct Ref {
        uint32_t slot;
        uint8_t bit;
    };
    uint32_t NewSlot(uint8_t v);
    Ref NextRef();

    std::deque<Ref> buffered_;
    std::vector<Ref> giveBack_;
    Ref lastRead_{0, 0};
};

// "SPv3". The input needs at least one byte.
Packed PackSpeedPacker(const std::vector<uint8_t>& data, const SpeedOptions& options);

// The data with, in front of it (the backward packers start at the end), one
// repeat of each length at each distance, each between fresh bytes, so that
// the packers meet those token forms for certain.
std::vector<uint8_t> WithRepeats(const std::vector<uint8_t>& data, std::initializer_list<uint32_t> lengths,
                                 std::initializer_list<uint32_t> distances, uint32_t seed);

}  // namespace greedy

namespace greedy {

// The StoneCracker generations before "S404" and its rename "AYS!", by packer
// number (kPackerStoneCracker2x7 to kPackerStoneCrackerAys): a greedy parse
// of the data written in the generation's own tokens, stream layout and
// header. `used` names the token kinds ("literal run", "copy 2", "copy long",
// "run pass" ...).
Packed PackStoneCrackerGeneration(const std::vector<uint8_t>& data, uint8_t packer);

// A "PX20" file: the PowerPacker file of the data with every stream longword
// XORed with the key, and a check word.
Packed PackPowerPackerEncrypted(const std::vector<uint8_t>& data, std::array<uint8_t, 4> widths, uint32_t key);

}  // namespace greedy
