// The StoneCracker generations before "S404" and its "AYS!" rename, the
// encrypted "PX20" PowerPacker form and Pack-Ice 1.x: hand-made vectors of
// each, streams of every generation from the test packers, and what a file
// gets when its key cannot be found.
#include <gtest/gtest.h>

#include <string>

#include "DepackHarness.h"
#include "GreedyPackers.h"
#include "TestPackers.h"
#include "depack/Depack.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Hex(const std::string& hex)
{
    Bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes Join(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}


struct VectorCase {
    const char* name;
    const char* packedHex;
    Bytes expected;
    uint8_t packer;
    const char* packerName;
};
std::ostream& operator<<(std::ostream& os, const VectorCase& c) { return os << c.name; }

class PackerVectors : public testing::TestWithParam<VectorCase> {};

TEST_P(PackerVectors, OpenAsTheirGenerationWithItsName)
{
    const VectorCase& c = GetParam();
    const harness::FileResult r = harness::LoadThroughFile(Hex(c.packedHex));
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.packerNumber, c.packer);
    EXPECT_EQ(r.data, c.expected);
    EXPECT_STREQ(PackerNames[c.packer], c.packerName);
}

INSTANTIATE_TEST_SUITE_P(
    Sheet, PackerVectors,
    testing::Values(
        VectorCase{"A", "fefd20080000001300000017000000100404800000002120b280fea182ff4100fe01",
                   Join(Text("ABABABABABABCCCCCCC   "), Bytes{0xFE}), kPackerStoneCracker2x7, "StoneCracker 2.7x"},
        VectorCase{"B", "08090a0c00000009000000080018001d80031325", Text("212121212"), kPackerStoneCracker2x9,
                   "StoneCracker 2.9x"},
        VectorCase{"C", "5333303008090a0b00000009000000080000c01d80031329", Text("212121212"),
                   kPackerStoneCrackerS300, "StoneCracker 3.00 (S300)"},
        VectorCase{"D", "5333313000000009000000083616263c00660000", Text("abcabcabc"), kPackerStoneCrackerS310,
                   "StoneCracker 3.10 (S310)"},
        VectorCase{"F", "5334303100000008000000083616263648020328", Text("abcdabce"), kPackerStoneCrackerS401,
                   "StoneCracker 4.01 (S401)"},
        VectorCase{"G", "5a554c55000000500000000700000006000f9024fc420010", Text(">?!?!?!"),
                   kPackerStoneCrackerZulu, "StoneCracker 4.02a (ZULU)"},
        VectorCase{"H", "4159532100000050000000080000000873005542000c389c000f", Text("sqrqrqrq"),
                   kPackerStoneCrackerAys, "StoneCracker 4.04 (AYS!)"},
        // Renamed tags over the same streams.
        VectorCase{"C1am", "31414d0008090a0b00000009000000080000c01d80031329", Text("212121212"),
                   kPackerStoneCracker1am, "StoneCracker 3.00 (1AM)"},
        VectorCase{"F2am", "32414d2100000008000000083616263648020328", Text("abcdabce"), kPackerStoneCracker2am,
                   "StoneCracker 4.01 (2AM)"},
        VectorCase{"GS403", "53343033000000500000000700000006000f9024fc420010", Text(">?!?!?!"),
                   kPackerStoneCrackerS403, "StoneCracker 4.02a (S403)"},
        VectorCase{"GZg", "5a264721000000500000000700000006000f9024fc420010", Text(">?!?!?!"),
                   kPackerStoneCrackerZg, "StoneCracker 4.02a (Z&G!)"}),
    [](const auto& info) { return std::string(info.param.name); });

// Text with short literal stretches, repeats near and far, runs of one byte
// and the run bytes of 2.7x among them.
Bytes Fixture(uint32_t seed, size_t size)
{
    Bytes out;
    uint32_t x = seed;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        switch (x >> 28) {
        case 0: out.insert(out.end(), 3 + (x >> 8) % 40, uint8_t(x >> 16)); break;
        case 1: out.push_back(0xFE); break;
        case 2: out.push_back(0xFD); break;
        case 3:
            for (uint32_t k = 0; k < 12 + (x >> 8) % 20; ++k)
                out.push_back(uint8_t((x >> 4) * (k + 7) >> 3));
            break;
        default: {
            const std::string word = "ALICE'S " + std::to_string((x >> 8) % 997) + " ";
            out.insert(out.end(), word.begin(), word.end());
            if (out.size() > 300 && (x & 1)) {
                const size_t from = out.size() - 1 - (x >> 4) % 280;
                for (size_t k = 0; k < 20 + (x >> 12) % 200; ++k)
                    out.push_back(out[from + k]);
            }
        }
        }
    }
    out.resize(size);
    return out;
}

class GenerationRoundTrip : public testing::TestWithParam<uint8_t> {};

TEST_P(GenerationRoundTrip, EveryTokenKindUnpacksToTheInput)
{
    const uint8_t packer = GetParam();
    for (uint32_t seed : {1u, 2u}) {
        const Bytes data = Fixture(seed, 6000);
        const greedy::Packed packed = greedy::PackStoneCrackerGeneration(data, packer);
        harness::ExpectUnpacksTo(packed.file, data, packer, false);
        EXPECT_GE(packed.used.size(), 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Generations, GenerationRoundTrip,
    testing::Values(uint8_t(kPackerStoneCracker2x7), uint8_t(kPackerStoneCracker2x9), uint8_t(kPackerStoneCrackerS300),
                    uint8_t(kPackerStoneCracker1am), uint8_t(kPackerStoneCrackerS310),
                    uint8_t(kPackerStoneCrackerS400), uint8_t(kPackerStoneCrackerS401),
                    uint8_t(kPackerStoneCracker2am), uint8_t(kPackerStoneCrackerS403),
                    uint8_t(kPackerStoneCrackerZg), uint8_t(kPackerStoneCrackerZulu),
                    uint8_t(kPackerStoneCrackerAys)),
    [](const auto& info) { return std::to_string(info.param); });

TEST(GenerationRoundTrip, EachGenerationUsesItsTokenForms)
{
    const Bytes data = Fixture(3, 8000);
    const auto used = [&](uint8_t packer) { return greedy::PackStoneCrackerGeneration(data, packer).used; };
    for (const char* kind : {"literal run", "literal run long", "copy 2", "copy 3", "copy 4", "copy long", "run pass",
                             "run byte"})
        EXPECT_TRUE(used(kPackerStoneCracker2x7).count(kind)) << kind;
    for (uint8_t packer : {uint8_t(kPackerStoneCracker2x9), uint8_t(kPackerStoneCrackerS300)})
        for (const char* kind : {"literal run", "copy 2", "copy 3", "copy 4", "copy long", "copy longer"})
            EXPECT_TRUE(used(packer).count(kind)) << kind << " " << int(packer);
    for (const char* kind : {"literal run", "copy 3", "copy 4", "copy long near", "copy long far"})
        EXPECT_TRUE(used(kPackerStoneCrackerS310).count(kind)) << kind;
    for (const char* kind : {"literal", "distance 0", "distance 1", "distance 2", "copy 2", "copy 3", "copy 4", "copy 5"})
        EXPECT_TRUE(used(kPackerStoneCrackerS403).count(kind)) << kind;
}

// Damaged streams of every generation fail with the generation's name or run
// out; none reads or writes outside its buffers.
TEST(GenerationDamage, BitFlipsFailCleanly)
{
    const Bytes data = Fixture(4, 3000);
    for (uint8_t packer = kPackerStoneCracker2x7; packer <= kPackerStoneCrackerZulu; ++packer) {
        const harness::DepackInput in = harness::CutOut(greedy::PackStoneCrackerGeneration(data, packer).file);
        ASSERT_TRUE(in.depack) << int(packer);
        harness::DepackWithBitFlips(in, 0, in.data.size(), 7);
        harness::DepackInput cut = in;
        cut.data.resize(cut.data.size() / 2);
        const harness::Result r = harness::Run(cut);
        EXPECT_NE(r.outcome, harness::Outcome::Ok) << int(packer);
        if (r.outcome == harness::Outcome::Invalid) {
            EXPECT_EQ(r.error, std::string("Invalid ") + PackerNames[packer] + " compression");
        }
    }
}

// Header fields out of range: a file with a tag fails, one found by its
// untagged header opens as the plain file it then is.
TEST(GenerationHeaders, BrokenFieldsAreRefused)
{
    const Bytes data = Fixture(5, 2000);
    Bytes s300 = greedy::PackStoneCrackerGeneration(data, kPackerStoneCrackerS300).file;
    s300[7] = 15;  // a width outside 8 to 14
    EXPECT_FALSE(harness::LoadThroughFile(s300).ok);
    Bytes zulu = greedy::PackStoneCrackerGeneration(data, kPackerStoneCrackerZulu).file;
    zulu[zulu.size() - 1] = 17;  // more valid bits than a word has
    EXPECT_FALSE(harness::LoadThroughFile(zulu).ok);
    Bytes a = greedy::PackStoneCrackerGeneration(data, kPackerStoneCracker2x7).file;
    a[16] = 9;  // a length width outside 4 to 7
    const harness::FileResult r = harness::LoadThroughFile(a);
    EXPECT_NE(r.packerNumber, kPackerStoneCracker2x7);
}

TEST(PowerPackerEncrypted, TheKeyIsFoundWithoutThePassword)
{
    const Bytes data = Fixture(6, 5000);
    for (uint32_t key : {0x45CE5614u, 0x26A5138Cu, 0x9D252786u}) {
        const greedy::Packed packed = greedy::PackPowerPackerEncrypted(data, {9, 10, 11, 11}, key);
        uint32_t found = 0;
        const Bytes block(packed.file.begin() + 4, packed.file.end());
        ASSERT_TRUE(FindPowerPackerKey(block, uint32_t(data.size()), packed.padBits, found));
        EXPECT_EQ(found, key);
        const harness::FileResult r = harness::LoadThroughFile(packed.file);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.packerNumber, kPackerPowerPackerEncrypted);
        EXPECT_EQ(r.data, data);
    }
}

TEST(PowerPackerEncrypted, AKeyThatCannotBeSettledSaysSo)
{
    // Too small for every key bit to meet a control bit.
    const harness::FileResult r = harness::LoadThroughFile(Hex("505832301234090a0b0bcf1f5b5b00000500"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "This file is encrypted.");
    // With the key taken off, the same stream is the plain vector's.
    Bytes out(5);
    const Bytes plain = Hex("090a0b0bc010545400000500");
    ASSERT_TRUE(DepackPowerPacker(plain, out, plain.data(), 0).ok());
    EXPECT_EQ(out, Text("QPQPQ"));
    // An unknown offset table is a damaged file, not an encrypted one.
    const harness::FileResult bad = harness::LoadThroughFile(Hex("505832301234090b0b0bcf1f5b5b00000500"));
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.error, "This file is encrypted.");
}

TEST(Ice1, TheSheetVectorUnpacks)
{
    const Bytes file = Hex("61626364ec8080000000000849636521");
    Bytes out(8);
    ASSERT_TRUE(DepackIce1({file.data(), 8}, out).ok());
    EXPECT_EQ(out, Text("abcdabcd"));
}

// A Pack-Ice 1.x file: the stream, the unpacked size and "Ice!". Its first
// bytes are the stream's last literals, here "ALIC".
TEST(Ice1, FoundByItsTrailerWhateverItsFirstBytes)
{
    // Literal runs stay below 15 bytes, where 1.x codes their count as 2.10 does.
    Bytes data = Text("ALICE'S TEA");
    for (int i = 0; data.size() < 4000; ++i) {
        const std::string word = "hole " + std::to_string(i * 7919 % 1000) + " ";
        data.insert(data.end(), word.begin(), word.end());
    }
    Bytes file = testpack::PackIce(data, 2);
    ASSERT_TRUE(std::equal(file.begin(), file.begin() + 4, "ALIC"));
    for (int s = 24; s >= 0; s -= 8)
        file.push_back(uint8_t(data.size() >> s));
    file.insert(file.end(), {'I', 'c', 'e', '!'});
    const harness::FileResult r = harness::LoadThroughFile(file);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.packerNumber, kPackerIce1);
    EXPECT_EQ(r.data, data);
    EXPECT_STREQ(PackerNames[kPackerIce1], "Pack Ice 1.x");

    Bytes damaged = file;
    damaged[file.size() - 8] = 0x7F;  // an unpacked size beyond what a 68000 addresses
    EXPECT_FALSE(harness::LoadThroughFile(damaged).ok);
}

}  // namespace
