// Packed-file recognition through real files: signatures, size rules, every
// failure text, what a depacked file looks like to its caller, and the hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

#include "DepackHarness.h"
#include "GreedyPackers.h"
#include "TestPackers.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "depack/Depack.h"
#include "support/TestSupport.h"

using testsupport::AppendText;
using testsupport::AppendU16;
using testsupport::AppendU32;

namespace {

struct Outcome {
    int result = 0;
    std::string error;
    uint32_t headerBytes = 99, unpackedSize = 99, size = 99;
    uint8_t packer = 99;
    std::vector<uint8_t> data;  // the unpacked bytes after a depack
    bool fileClosed = false;
};

// Writes the bytes to a file and calls Img::DepackIfPacked on it the way the
// loading code does.
Outcome Recognise(const std::vector<uint8_t>& bytes)
{
    testsupport::TempDir dir;
    const auto path = dir / "packed.bin";
    testsupport::WriteFile(path, bytes);
    Img img;
    img.fileName = path;
    img.file = std::fopen(path.c_str(), "rb");
    Outcome o;
    o.result = img.DepackIfPacked(o.headerBytes, o.unpackedSize, o.size, o.packer).ok() ? 1 : 0;
    o.error = img.errorText;
    o.fileClosed = img.file == nullptr;
    if (o.result && img.unpackedData)
        o.data.assign(img.unpackedData.get(), img.unpackedData.get() + img.unpackedSize);
    return o;
}

std::vector<uint8_t> Header(const char* signature, std::initializer_list<uint32_t> longs)
{
    std::vector<uint8_t> v;
    AppendText(v, signature);
    for (uint32_t x : longs)
        AppendU32(v, x);
    return v;
}

std::vector<uint8_t> Padded(std::vector<uint8_t> v, size_t size, uint8_t fill = 0)
{
    v.resize(size, fill);
    return v;
}

// A PP20 file with the given offset widths and trailer (n = 1, skip count).
std::vector<uint8_t> PowerPacker(std::initializer_list<uint8_t> widths, uint8_t skip)
{
    std::vector<uint8_t> v;
    AppendText(v, "PP20");
    v.insert(v.end(), widths);
    v.resize(20, 0x55);
    v.insert(v.end(), {0, 0, 1, skip});
    return v;
}

std::vector<uint8_t> SpeedPacker(uint16_t at6, uint32_t packedSize, size_t fileLength)
{
    std::vector<uint8_t> v;
    AppendText(v, "SPv3");
    AppendU16(v, 0);
    AppendU16(v, at6);
    AppendU32(v, packedSize);
    AppendU32(v, 100);
    return Padded(v, fileLength);
}

std::vector<uint8_t> StoneCracker(uint32_t at4, uint32_t n, uint32_t packed)
{
    return Padded(Header("S404", {at4, n, packed}), 40);
}

struct FailureCase {
    const char* name;
    std::vector<uint8_t> file;
    const char* error;
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

class RecognitionFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(RecognitionFailure, FailsWithItsText)
{
    const Outcome o = Recognise(GetParam().file);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error, GetParam().error);
    EXPECT_EQ(o.packer, 0);
}

std::vector<uint8_t> ZeroStream(const char* signature, size_t streamBytes)
{
    auto v = Header(signature, {uint32_t(12 + streamBytes), 10});
    return Padded(v, 12 + streamBytes);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RecognitionFailure,
    testing::Values(
        FailureCase{"PowerPackerUnknownEfficiency", PowerPacker({8, 8, 8, 8}, 40),
                    "Packer unsupported: PowerPacker 2.0 [Unknown Efficiency]"},
        FailureCase{"PowerPackerUnknownEfficiencyGoodSkip", PowerPacker({9, 10, 11, 12}, 0),
                    "Packer unsupported: PowerPacker 2.0 [Unknown Efficiency]"},
        FailureCase{"PowerPackerSkipCount32", PowerPacker({9, 10, 12, 13}, 32),
                    "Invalid PowerPacker 2.0 [Efficiency Best] compression"},
        FailureCase{"PowerPackerSkipCount255", PowerPacker({9, 9, 9, 9}, 255),
                    "Invalid PowerPacker 2.0 [Efficiency Fast] compression"},
        FailureCase{"SpeedPackerWordAt6", SpeedPacker(1, 600, 600), "Invalid SpeedPacker V3 compression"},
        FailureCase{"SpeedPackerBelow512", SpeedPacker(0, 511, 511), "Invalid SpeedPacker V3 compression"},
        // The densest SpeedPacker stream gives 4300 bytes a byte.
        FailureCase{"SpeedPackerClaimsTooMuch", Padded(Header("SPv3", {0, 600, 616 * 4300 + 1}), 600),
                    "Invalid packed size in compressed file"},
        FailureCase{"SpeedPackerSizeRule", SpeedPacker(0, 600, 599), "Invalid packed size in compressed file"},
        FailureCase{"StoneCrackerAt4", StoneCracker(0x80000000u, 10, 22), "Invalid StoneCracker 4.04 compression"},
        FailureCase{"StoneCrackerUnpacked", StoneCracker(0, 0x80000000u, 22), "Invalid StoneCracker 4.04 compression"},
        FailureCase{"StoneCrackerPacked", StoneCracker(0, 10, 0x7FFFFFF0u), "Invalid StoneCracker 4.04 compression"},
        FailureCase{"StoneCrackerSizeRule", StoneCracker(0, 10, 23), "Invalid packed size in compressed file"},
        // The size rule is checked before anything about the stream.
        FailureCase{"IceSizeRule", Padded(Header("ICE!", {41, 10}), 40), "Invalid packed size in compressed file"},
        FailureCase{"Ice210SizeRule", Padded(Header("Ice!", {41, 10}), 40), "Invalid packed size in compressed file"},
        // Bytes behind the packed data are no size failure: this stream of
        // zeros fails in the depacker.
        FailureCase{"AtomikTwoBytesTooLong", Padded(Header("ATM5", {10, 20}), 34),
                    "Invalid Atomik Cruncher V3.5 compression"},
        // An unpacked size that the packed data could never produce.
        FailureCase{"IceClaimsTooMuch", Padded(Header("ICE!", {40, 0xFFFFFFF0u}), 40),
                    "Invalid packed size in compressed file"},
        FailureCase{"AtomikClaimsTooMuch", Padded(Header("ATM5", {0xFFFFFFFFu, 20}), 32),
                    "Invalid packed size in compressed file"},
        FailureCase{"AtomikTooShort", Padded(Header("ATM5", {10, 20}), 31), "Invalid packed size in compressed file"},
        // A stream whose first unit is zero has no marker bit.
        FailureCase{"IceZeroStream", ZeroStream("ICE!", 20), "Invalid Pack Ice 2.40 compression"},
        FailureCase{"Ice210ZeroStream", ZeroStream("Ice!", 20), "Invalid Pack Ice 2.10 compression"},
        FailureCase{"AtomikZeroStream", Padded(Header("ATM5", {10, 20}), 32), "Invalid Atomik Cruncher V3.5 compression"},
        // A header stating no unpacked bytes at all fails for every packer,
        // before its stream is looked at.
        FailureCase{"AtomikNothingUnpacked", Padded(Header("ATM5", {0, 20}), 32),
                    "Invalid Atomik Cruncher V3.5 compression"},
        FailureCase{"Ice210NothingUnpacked", Padded(Header("Ice!", {40, 0}), 40), "Invalid Pack Ice 2.10 compression"},
        FailureCase{"IceNothingUnpacked", Padded(Header("ICE!", {40, 0}), 40), "Invalid Pack Ice 2.40 compression"},
        FailureCase{"Lz77RayNothingUnpacked", {0, 0, 0, 0, 0, 'T', 'R', 'U', 'P', 'T', 'R', 'U', 'P', 0x80, 0, 0, 0},
                    "Invalid LZ77 (ray/.tSCc.) compression"},
        FailureCase{"PowerPackerNothingUnpacked", Padded(Header("PP20", {0x09090909u}), 28),
                    "Invalid PowerPacker 2.0 [Efficiency Fast] compression"},
        FailureCase{"SpeedPackerNothingUnpacked", Padded(Header("SPv3", {0, 600, 0}), 600),
                    "Invalid SpeedPacker V3 compression"},
        FailureCase{"StoneCrackerNothingUnpacked", StoneCracker(0, 0, 22), "Invalid StoneCracker 4.04 compression"},
        FailureCase{"TurboPackerNothingUnpacked", Padded(Header("TPWM", {0}), 20), "Invalid Turbo Packer compression"}),
    [](const auto& info) { return std::string(info.param.name); });

// LZ77 (ray): eight literals "TRUPTRUP" and no end marker.
TEST(Recognition, Lz77RayWithoutEndMarkerFails)
{
    const Outcome o = Recognise({0, 0, 0, 8, 0, 'T', 'R', 'U', 'P', 'T', 'R', 'U', 'P', 0, 'x', 'y', 'z'});
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error, "Invalid LZ77 (ray/.tSCc.) compression");
}

TEST(Recognition, SixteenBytesAreNeverExamined)
{
    const Outcome o = Recognise(Padded(Header("ICE!", {16, 1000}), 16));
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.headerBytes, 0u);
    EXPECT_EQ(o.size, 16u);
    EXPECT_EQ(o.packer, 0);
    EXPECT_EQ(o.unpackedSize, 99u) << "written only after a depack";
}

TEST(Recognition, UnpackedFileKeepsItsHeader)
{
    testsupport::TempDir dir;
    const auto path = dir / "plain.bin";
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 40; ++i)
        bytes.push_back(uint8_t(i + 1));
    testsupport::WriteFile(path, bytes);
    Img img;
    img.fileName = path;
    img.file = std::fopen(path.c_str(), "rb");
    uint32_t headerBytes = 0, unpacked = 0, size = 0;
    uint8_t packer = 7;
    ASSERT_TRUE(img.DepackIfPacked(headerBytes, unpacked, size, packer).ok());
    EXPECT_EQ(headerBytes, 16u);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(packer, 0);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 16, img.header));
    EXPECT_EQ(std::ftell(img.file), 16);
}

TEST(Recognition, Lz77RayNeedsZeroAtByteFour)
{
    // 0x00, any three bytes, 0x00, "TRUP": packed; 8 literals then the end marker.
    std::vector<uint8_t> file = {0, 0, 0, 8, 0, 'T', 'R', 'U', 'P', '1', '2', '3', '4', 0x80, 0};
    file.push_back(0x99);  // beyond the end marker: ignored
    file.push_back(0x99);
    Outcome o = Recognise(file);
    EXPECT_EQ(o.result, 1) << o.error;
    EXPECT_EQ(o.packer, 4);
    EXPECT_EQ(o.data, (std::vector<uint8_t>{'T', 'R', 'U', 'P', '1', '2', '3', '4'}));

    file[4] = 1;
    o = Recognise(file);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.packer, 0);
    EXPECT_EQ(o.headerBytes, 16u);
}

// The LZ77 (ray) stream gives at most 16 bytes per packed byte (counting 16
// bytes of slack): a claim up to that bound reaches the depacker.
TEST(Recognition, UnpackedSizeBound)
{
    std::vector<uint8_t> file = {0, 0, 0, 0, 0, 'T', 'R', 'U', 'P', '1', '2', '3', '4', 0x80, 0, 0x55, 0x55};
    const uint32_t bound = uint32_t(file.size() - 4 + 16) * 16;
    PutU32be(file.data(), bound);
    Outcome o = Recognise(file);
    EXPECT_EQ(o.result, 1) << o.error;
    EXPECT_EQ(o.size, bound);
    PutU32be(file.data(), bound + 1);
    o = Recognise(file);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error, "Invalid packed size in compressed file");
}

TEST(Recognition, DepackedFileStandsInForTheFile)
{
    std::vector<uint8_t> data;
    for (int i = 0; i < 3000; ++i)
        data.push_back(uint8_t(i % 7 == 0 ? i : 'a'));
    for (int variant : {2, 3}) {
        const auto file = testpack::PackIceFile(data, variant);
        const Outcome o = Recognise(file);
        ASSERT_EQ(o.result, 1) << o.error;
        EXPECT_EQ(o.packer, variant);
        EXPECT_EQ(o.headerBytes, 0u);
        EXPECT_EQ(o.size, data.size()) << "the unpacked size, whatever the file length";
        EXPECT_EQ(o.unpackedSize, data.size());
        EXPECT_TRUE(o.fileClosed);
        EXPECT_TRUE(o.data == data);
    }
}

TEST(Recognition, AtomikPadByteIsNotPartOfTheData)
{
    const auto data = testpack::MixedData(11, 5000, 16000, 300);
    for (bool pad : {false, true}) {
        const Outcome o = Recognise(testpack::PackAtomikFile(data, pad));
        ASSERT_EQ(o.result, 1) << o.error;
        EXPECT_EQ(o.packer, 1);
        EXPECT_TRUE(o.data == data) << "pad " << pad;
    }
}

// Atomik's picture mode: a packed DEGAS Elite file whose screen was regrouped
// comes back whole, without the picture-offset table behind it.
TEST(Recognition, AtomikPictureModeGivesTheFileWithoutItsTable)
{
    struct PictureCase {
        const char* name;
        size_t size;
        std::vector<uint32_t> pictures;
    };
    const PictureCase cases[] = {
        {"EliteFile", 32066, {34}},
        {"TwoScreens", 64100, {0, 32100}},
        {"NoPictures", 32066, {}},
    };
    for (const PictureCase& c : cases) {
        const auto data = testpack::MixedData(29, c.size, 16000, 300);
        const Outcome o = Recognise(testpack::PackAtomikFile(data, false, c.pictures));
        ASSERT_EQ(o.result, 1) << c.name << ": " << o.error;
        EXPECT_EQ(o.size, c.size) << c.name;
        EXPECT_EQ(o.unpackedSize, c.size) << c.name;
        EXPECT_TRUE(o.data == data) << c.name;
    }
}

// Renamed tags of Pack-Ice 2.10 and PowerPacker 2.0 that real files carry:
// the same layout, named after the tag.
std::vector<uint8_t> Retagged(std::vector<uint8_t> file, const char* tag)
{
    std::copy(tag, tag + 4, file.begin());
    return file;
}

TEST(Recognition, RenamedTagsUnpackUnderTheirOwnNames)
{
    const auto data = testpack::MixedData(53, 6000, 4000, 200);
    const auto ppData = testpack::MixedDataForward(53, 6000, 4000, 200);
    struct RenameCase {
        const char* tag;
        std::vector<uint8_t> file;
        const std::vector<uint8_t>* expected;
        uint8_t packer;
        const char* name;
    };
    const RenameCase cases[] = {
        {"TMM!", testpack::PackIceFile(data, 2, {}, "TMM!"), &data, kPackerIce210Tmm, "Pack Ice 2.10 (TMM!)"},
        {"TSM!", testpack::PackIceFile(data, 2, {}, "TSM!"), &data, kPackerIce210Tsm, "Pack Ice 2.10 (TSM!)"},
        // A rename over the byte layout, as with "Ice!" itself.
        {"SHE!", testpack::PackIceFile(data, 3, {}, "SHE!"), &data, kPackerIce210She, "Pack Ice 2.10 (SHE!)"},
        {"CHFC", Retagged(greedy::PackPowerPacker(ppData, {9, 10, 12, 13}).file, "CHFC"), &ppData,
         kPackerPowerPackerChfc, "PowerPacker 2.0 (CHFC)"},
        {"DEN!", Retagged(greedy::PackPowerPacker(ppData, {9, 9, 9, 9}).file, "DEN!"), &ppData,
         kPackerPowerPackerDen, "PowerPacker 2.0 (DEN!)"},
        {"DXS9", Retagged(greedy::PackPowerPacker(ppData, {9, 10, 10, 10}).file, "DXS9"), &ppData,
         kPackerPowerPackerDxs9, "PowerPacker 2.0 (DXS9)"},
        {"H.D.", Retagged(greedy::PackPowerPacker(ppData, {9, 10, 11, 11}).file, "H.D."), &ppData,
         kPackerPowerPackerHd, "PowerPacker 2.0 (H.D.)"},
        {"RVV!", Retagged(greedy::PackPowerPacker(ppData, {9, 10, 12, 12}).file, "RVV!"), &ppData,
         kPackerPowerPackerRvv, "PowerPacker 2.0 (RVV!)"},
    };
    for (const RenameCase& c : cases) {
        const Outcome o = Recognise(c.file);
        ASSERT_EQ(o.result, 1) << c.tag << ": " << o.error;
        EXPECT_EQ(o.packer, c.packer) << c.tag;
        EXPECT_STREQ(PackerNames[o.packer], c.name);
        EXPECT_TRUE(o.data == *c.expected) << c.tag;
    }
    // A renamed PowerPacker file with offset widths of no efficiency.
    const Outcome bad = Recognise(Retagged(PowerPacker({9, 9, 9, 10}, 0), "DXS9"));
    EXPECT_EQ(bad.result, 0);
    EXPECT_EQ(bad.error, "Packer unsupported: PowerPacker 2.0 (DXS9)");
}

// Hand-coded files: "TMM!" over longword units, and PowerPacker's "CHFC"
// over the widths 9, 10, 11, 11.
TEST(Recognition, RenamedTagVectors)
{
    const std::vector<uint8_t> tmm = {0x54, 0x4d, 0x4d, 0x21, 0, 0, 0, 0x15, 0, 0, 0, 0x0a,
                                      0x48, 0x45, 0x4c, 0x4c, 0x4f, 0xf3, 0x60, 0x20, 0x00};
    const Outcome ice = Recognise(tmm);
    ASSERT_EQ(ice.result, 1) << ice.error;
    EXPECT_EQ(std::string(ice.data.begin(), ice.data.end()), "HELLOHELLO");
    EXPECT_EQ(ice.packer, kPackerIce210Tmm);

    const std::vector<uint8_t> chfc = {0x43, 0x48, 0x46, 0x43, 0x09, 0x0a, 0x0b, 0x0b, 0xc0, 0x10, 0x54, 0x54,
                                       0x00, 0x00, 0x05, 0x00};
    // Sixteen bytes are too few for the file path; the table's row is used directly.
    ASSERT_EQ(FindPacker(chfc.data()), &kPackers[kPackerPowerPackerChfc]);
    const harness::Result pp = harness::DepackFile(chfc);
    ASSERT_EQ(pp.outcome, harness::Outcome::Ok) << pp.error;
    EXPECT_EQ(std::string(pp.data.begin(), pp.data.end()), "QPQPQ");
    EXPECT_EQ(FindPacker(Retagged(chfc, "PP20").data()), &kPackers[kPackerPowerPackerUnknown]);
}

// There is no nesting: a depacked file that is itself packed is handed on as it is.
TEST(Recognition, DepackedDataIsNotDepackedAgain)
{
    const auto inner = testpack::PackIceFile(testpack::MixedData(3, 2000, 4000, 100), 3);
    const Outcome o = Recognise(testpack::PackIceFile(inner, 3));
    ASSERT_EQ(o.result, 1) << o.error;
    EXPECT_EQ(o.packer, 3);
    EXPECT_TRUE(o.data == inner);
}

std::vector<std::pair<std::string, std::vector<uint8_t>>> g_hookCalls;
void RecordHook(const char* name, const uint8_t* data, uint32_t size)
{
    g_hookCalls.emplace_back(name, std::vector<uint8_t>(data, data + size));
}

TEST(Recognition, HookSeesEveryDepack)
{
    const std::vector<uint8_t> data(500, 'z');
    g_hookCalls.clear();
    UnpackedDataCallback = RecordHook;
    const Outcome packed = Recognise(testpack::PackIceFile(data, 2));
    const Outcome plain = Recognise(Padded({}, 100, 'q'));
    const Outcome failed = Recognise(ZeroStream("ICE!", 20));
    UnpackedDataCallback = nullptr;
    ASSERT_EQ(packed.result, 1);
    ASSERT_EQ(plain.result, 1);
    ASSERT_EQ(failed.result, 0);
    ASSERT_EQ(g_hookCalls.size(), 1u);
    EXPECT_EQ(g_hookCalls[0].first, "Pack Ice 2.10");
    EXPECT_TRUE(g_hookCalls[0].second == data);
}

TEST(Recognition, FailedHeaderReadReportsIt)
{
    testsupport::TempDir dir;
    const auto path = dir / "unreadable.bin";
    testsupport::WriteFile(path, std::vector<uint8_t>(40, 1));
    Img img;
    img.fileName = path;
    img.file = std::fopen(path.c_str(), "ab");  // open for writing only: reads fail
    uint32_t headerBytes = 0, unpacked = 0, size = 0;
    uint8_t packer = 0;
    EXPECT_FALSE(img.DepackIfPacked(headerBytes, unpacked, size, packer).ok());
    EXPECT_EQ(img.errorText, "Could not read 16 bytes from file");
}

TEST(Recognition, UnseekableFileFails)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "0123456789abcdefghij", 20), 20);
    close(fds[1]);
    Img img;
    img.file = fdopen(fds[0], "rb");
    uint32_t headerBytes = 0, unpacked = 0, size = 0;
    uint8_t packer = 0;
    EXPECT_FALSE(img.DepackIfPacked(headerBytes, unpacked, size, packer).ok());
    EXPECT_EQ(img.errorText, "fseek() failed");
}

// Exhausted packed data ends the depack with an ordinary failure and its text.
TEST(Recognition, ExhaustedStreamFailsThroughTheFilePath)
{
    // A literal run of 8 bytes with only 3 bytes below the bits.
    testpack::BackwardStreamWriter w(1, true);
    w.Bit(1);
    w.Bits(0b11111000, 8);  // count fields 1, 3, 3, then 0 in 3 bits: 8
    const uint8_t raw[3] = {'a', 'b', 'c'};
    w.Raw(raw, 3);
    const std::vector<uint8_t> stream = w.Finish();
    std::vector<uint8_t> file = Header("ICE!", {uint32_t(12 + stream.size()), 8});
    file.insert(file.end(), stream.begin(), stream.end());
    ASSERT_GT(file.size(), 16u);
    testsupport::TempDir dir;
    const auto path = dir / "short.ice";
    testsupport::WriteFile(path, file);
    Img img;
    const uint8_t* data = nullptr;
    uint8_t* unpacked = nullptr;
    uint32_t available = 0, fileSize = 0;
    uint8_t packer = 0;
    EXPECT_FALSE(img.LoadHead(path, 131072, &data, &available, &fileSize, &packer, &unpacked).ok());
    EXPECT_EQ(img.errorText, "Unexpected end of compressed data");
    EXPECT_EQ(img.unpackedData, nullptr);
}

// Files longer than their packed size says (a pad byte or word, or padding
// added when a file was copied between systems) unpack as without the extra
// bytes; for the packers whose header gives the packed size, a file shorter
// than it says fails. PowerPacker keeps its sizes in the file's last bytes:
// padding would hide them.
struct PaddedCase {
    const char* name;
    std::vector<uint8_t> (*pack)(const std::vector<uint8_t>& data);
    uint8_t packer;
    bool sizeInHeader;
};
std::ostream& operator<<(std::ostream& os, const PaddedCase& c) { return os << c.name; }

std::vector<uint8_t> Lz77RayFile(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> file;
    AppendU32(file, uint32_t(data.size()));
    const std::vector<uint8_t> stream = testpack::PackLz77Ray(data);
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

const PaddedCase kPaddedCases[] = {
    {"Atomik", [](const auto& d) { return testpack::PackAtomikFile(d); }, 1, true},
    {"Ice210", [](const auto& d) { return testpack::PackIceFile(d, 2); }, 2, true},
    {"Ice22", [](const auto& d) { return testpack::PackIceFile(d, 3, {}, "Ice!"); }, 2, true},
    {"Ice240", [](const auto& d) { return testpack::PackIceFile(d, 3); }, 3, true},
    {"SpeedPacker", [](const auto& d) { return greedy::PackSpeedPacker(d, {}).file; }, 11, true},
    {"StoneCracker", [](const auto& d) { return greedy::PackStoneCracker(d, 12).file; }, 12, true},
    {"TurboPacker", [](const auto& d) { return greedy::PackTurboPacker(d).file; }, 13, false},
    {"Lz77Ray", Lz77RayFile, 4, false},
};

class PaddedFile : public testing::TestWithParam<PaddedCase> {};

TEST_P(PaddedFile, UnpacksAsWithoutThePadding)
{
    const PaddedCase& c = GetParam();
    std::vector<uint8_t> data = {'T', 'R', 'U', 'P', 0x91, 0x37, 0xC4, 0x0B};  // the LZ77 (ray) form needs these
    const std::vector<uint8_t> mixed = testpack::MixedDataForward(17, 3000, 2000, 40);
    data.insert(data.end(), mixed.begin(), mixed.end());
    const std::vector<uint8_t> file = c.pack(data);
    for (size_t pad : {0, 1, 2, 3, 512}) {
        for (uint8_t fill : {0x00, 0xA5}) {
            std::vector<uint8_t> padded = file;
            padded.resize(file.size() + pad, fill);
            const harness::FileResult r = harness::LoadThroughFile(padded);
            ASSERT_TRUE(r.ok) << pad << " bytes of " << int(fill) << ": " << r.error;
            EXPECT_EQ(r.packerNumber, c.packer);
            EXPECT_TRUE(r.data == data) << pad << " bytes of " << int(fill);
        }
    }
    if (!c.sizeInHeader)
        return;
    for (size_t cut : {1, 2, 5}) {
        const std::vector<uint8_t> shorter(file.begin(), file.end() - ptrdiff_t(cut));
        const harness::FileResult r = harness::LoadThroughFile(shorter);
        EXPECT_FALSE(r.ok) << cut;
        EXPECT_EQ(r.error, "Invalid packed size in compressed file") << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Packers, PaddedFile, testing::ValuesIn(kPaddedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
