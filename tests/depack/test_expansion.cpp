// The densest stream each packer's tokens allow, a long run of its
// cheapest longest token, must pass the check on the unpacked size that
// Img::DepackIfPacked makes before allocating, and unpack in full.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DepackHarness.h"
#include "GreedyPackers.h"
#include "TestPackers.h"
#include "support/TestSupport.h"

namespace {

using greedy::BitList;
using testpack::BackwardStreamWriter;
using testsupport::AppendText;
using testsupport::AppendU32;

struct Dense {
    std::vector<uint8_t> file;
    std::vector<uint8_t> expected;
};

// The signature, the header numbers and the stream, unpacking to n copies of `fill`.
Dense Filled(const char* signature, std::initializer_list<uint32_t> numbers, const std::vector<uint8_t>& stream,
             uint32_t n, uint8_t fill)
{
    Dense d;
    AppendText(d.file, signature);
    for (uint32_t x : numbers)
        AppendU32(d.file, x);
    d.file.insert(d.file.end(), stream.begin(), stream.end());
    d.expected.assign(n, fill);
    return d;
}

// Atomik: blocks of 65535 bytes without tables and with esc = 0, each four
// escape matches of 16655 bytes (14-bit escape field, offset class 0, f = 0):
// 170 bits for 66620 bytes, about 3135 bytes per packed byte.
Dense AtomikDense()
{
    constexpr uint32_t kBlocks = 48;
    BackwardStreamWriter w(1, true);
    for (uint32_t block = 0; block < kBlocks; ++block) {
        w.Bits(0, 2);
        for (uint8_t b : {0x00, 0xFF, 0xFF})
            w.RawByte(b);
        if (block == 0) {
            w.Bit(0);
            w.RawByte('A');
        }
        for (int i = 0; i < 4; ++i) {
            w.Bits(0b10, 2);
            w.Bits(0, 12);
            w.Bits(0x3FFF, 14);
            w.Bits(0, 3 + 5);
        }
    }
    std::vector<uint8_t> packed = w.Finish();
    packed.push_back(0);  // the last byte is never read
    const uint32_t n = 1 + kBlocks * 4 * 16655;
    return Filled("ATM5", {n, uint32_t(packed.size())}, packed, n, 'A');
}

// Pack-Ice: matches of 1033 bytes (class 4, offset class 6 with f = 0) cost
// 22 bits each, about 375 bytes per packed byte. The literal run in front
// gives variant 2, which copies from f + length places above, its source.
Dense IceDense(int variant)
{
    constexpr uint32_t kMatches = 3000;
    BackwardStreamWriter w(variant == 2 ? 4 : 1, true);
    const std::vector<uint8_t> literals(1033, 'A');
    testpack::IceLiteralRun(w, literals.data(), literals.size());
    for (uint32_t i = 0; i < kMatches; ++i) {
        if (i > 0)
            w.Bit(0);
        w.Bits(0b1111, 4);
        w.Bits(1023, 10);
        w.Bits(0b10, 2);
        w.Bits(0, 5);
    }
    const std::vector<uint8_t> stream = w.Finish();
    const uint32_t n = 1033 + kMatches * 1033;
    return Filled(variant == 2 ? "Ice!" : "ICE!", {uint32_t(12 + stream.size()), n}, stream, n, 'A');
}

// PowerPacker: one match whose 3-bit length fields are all 7: 7 bytes per 3
// bits, about 18.7 bytes per packed byte.
Dense PowerPackerDense()
{
    constexpr uint32_t kFields = 60000;
    BitList b;
    b.Put(0, 1).Put(0, 2).Put('A', 8);
    b.Put(3, 2).Put(0, 1).Put(0, 7);
    for (uint32_t i = 0; i < kFields; ++i)
        b.Put(7, 3);
    b.Put(0, 3);
    const uint32_t n = 1 + 5 + 7 * kFields;
    return {greedy::PowerPackerFile(b, {9, 10, 12, 13}, n).file, std::vector<uint8_t>(n, 'A')};
}

// StoneCracker: one long match whose 8-bit length fields are all 255: 255
// bytes per packed byte.
Dense StoneCrackerDense()
{
    constexpr uint32_t kFields = 4000;
    BitList b;
    b.Put('A', 9);
    b.Put(256 + 31, 9).Put(7, 3);
    for (uint32_t i = 0; i < kFields; ++i)
        b.Put(255, 8);
    b.Put(0, 8).Put(32, 7);  // offset 0
    const uint32_t n = 1 + 23 + 255 + 255 * kFields;
    return {greedy::StoneCrackerFile(b, 10, n).file, std::vector<uint8_t>(n, 'A')};
}

// SpeedPacker: long-length matches of 16661 bytes (tree code 1, t = 0, the
// bytes 0 and 255, six 1 bits, an odd-nibble offset of class 1 whose last bit
// is put back): 31 bits each, about 4300 bytes per packed byte.
Dense SpeedPackerDense()
{
    constexpr uint32_t kMatches = 200;
    greedy::SpeedStreamWriter w;
    // x = 5, F, b1, b2, s, N = 0, R, the zero byte, m = 1.
    for (uint8_t v : std::vector<uint8_t>{5, 0, 0, 0, 0, 0, 'R', 0, 1})
        w.Take(v);
    w.StartBitBuffer();
    // Tree: 1 = match of kind 12 with offset class 1; 01 = literal; 00 = nothing.
    w.Bit(1);
    w.Bits(6, 3);
    w.Bits(0, 3);
    w.Bit(0);
    w.Bit(1);
    w.Bits(0, 3);
    w.Bits(4, 3);
    w.Bit(1);
    w.Bits(0, 3);
    w.Bits(5, 3);

    w.Take('A');
    w.Bits(0b01, 2);
    w.Take('B');
    for (uint32_t i = 0; i < kMatches; ++i) {
        w.Bit(1);
        w.Bits(0, 4);
        w.Take(0);
        w.Take(255);
        w.Bits(63, 6);
        // Value 0 0 0 1 0: oddTable[1] = 1, so offset 1 and distance 2; the
        // last bit goes back and becomes the next token's first.
        w.Bits(0b0001, 4);
        w.PeekBit();
        w.PushBack();
    }
    do {
        w.slotCreated = false;
        w.Bits(0, 2);
    } while (!(w.slotCreated && w.slots.size() >= 16));

    const uint32_t n = 2 + kMatches * 16661;
    Dense d{w.File(n), std::vector<uint8_t>(n)};
    for (uint32_t i = 0; i < n; ++i)
        d.expected[n - 1 - i] = i % 2 == 0 ? 'A' : 'B';
    return d;
}

// Turbo Packer: flag bytes of eight references of 18 bytes: 144 bytes per 17.
Dense TurboPackerDense()
{
    constexpr uint32_t kGroups = 200;
    std::vector<uint8_t> stream = {0x7F, 'A'};
    for (int i = 0; i < 7; ++i)
        stream.insert(stream.end(), {0x0F, 0x01});
    for (uint32_t g = 0; g < kGroups; ++g) {
        stream.push_back(0xFF);
        for (int i = 0; i < 8; ++i)
            stream.insert(stream.end(), {0x0F, 0x01});
    }
    const uint32_t n = 1 + 18 * (7 + 8 * kGroups);
    return Filled("TPWM", {n}, stream, n, 'A');
}

// LZ77 (ray): flag bytes of eight references of 17 bytes: 136 bytes per 17.
Dense Lz77RayDense()
{
    constexpr uint32_t kGroups = 200;
    const uint32_t n = 8 + 8 * 17 * kGroups;
    Dense d;
    AppendU32(d.file, n);
    d.file.push_back(0);
    for (int i = 0; i < 2; ++i)
        AppendText(d.file, "TRUP");
    for (uint32_t g = 0; g < kGroups; ++g) {
        d.file.push_back(0xFF);
        for (int i = 0; i < 8; ++i)
            d.file.insert(d.file.end(), {0x0F, 0x01});
    }
    d.file.insert(d.file.end(), {0x80, 0x00});
    AppendText(d.expected, "TRUPTRUP");
    d.expected.resize(n, 'P');
    return d;
}

struct DenseCase {
    const char* name;
    std::function<Dense()> build;
    uint8_t packerNumber;
    uint32_t atLeast;  // unpacked bytes per byte of file (plus 16) the stream reaches
};
std::ostream& operator<<(std::ostream& os, const DenseCase& c) { return os << c.name; }

class DensestStream : public testing::TestWithParam<DenseCase> {};

TEST_P(DensestStream, PassesTheUnpackedSizeCheck)
{
    const DenseCase& c = GetParam();
    const Dense d = c.build();
    // The stream is as dense as the case says, so the check is tested near the format's limit.
    ASSERT_GT(d.expected.size(), uint64_t(d.file.size() + 16) * c.atLeast);
    const harness::FileResult r = harness::LoadThroughFile(d.file);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.packerNumber, c.packerNumber);
    EXPECT_EQ(r.data.size(), d.expected.size());
    EXPECT_TRUE(r.data == d.expected);
}

INSTANTIATE_TEST_SUITE_P(Packers, DensestStream,
                         testing::Values(DenseCase{"Atomik", AtomikDense, 1, 3000},
                                         DenseCase{"PackIce210", [] { return IceDense(2); }, 2, 330},
                                         DenseCase{"PackIce240", [] { return IceDense(3); }, 3, 330},
                                         DenseCase{"PowerPacker", PowerPackerDense, 10, 18},
                                         DenseCase{"SpeedPacker", SpeedPackerDense, 11, 3900},
                                         DenseCase{"StoneCracker", StoneCrackerDense, 12, 250},
                                         DenseCase{"TurboPacker", TurboPackerDense, 13, 8},
                                         DenseCase{"Lz77Ray", Lz77RayDense, 4, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
