// IFF ANIM animations: every frame of every sample, the delta operations on
// small built files, double buffering, palette changes, delays, and the
// damaged chains that must be refused.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/OpenFlow.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "formats/ExpectedFrames.h"
#include "support/IffWriter.h"
#include "support/TestSupport.h"

namespace {

using iffwriter::Bytes;
using iffwriter::Chunk;
using iffwriter::Form;
using iffwriter::Hex;

// The frames of a sample with their delays, from FILE.frames.txt.
std::vector<uint32_t> ListedDelays(const std::filesystem::path& file)
{
    std::ifstream in(file.string() + ".frames.txt");
    std::vector<uint32_t> delays;
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find("delay=");
        if (at != std::string::npos)
            delays.push_back(uint32_t(std::stoul(line.substr(at + 6))));
    }
    return delays;
}

std::string FrameName(const std::filesystem::path& file, uint32_t i)
{
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%03u.png", i);
    return file.string() + suffix;
}

// Shows frame i and compares it with the expected picture.
void ExpectFrame(OpenedPicture& picture, uint32_t i, const testsupport::RgbImage& expected)
{
    SCOPED_TRACE("frame " + std::to_string(i));
    ASSERT_TRUE(picture.image->ShowFrame(&picture.desc, i).ok()) << picture.image->errorText;
    const testsupport::RgbImage shown = testsupport::DescToRgb(picture.desc);
    ASSERT_EQ(shown.width, expected.width);
    ASSERT_EQ(shown.height, expected.height);
    const long first = testsupport::FirstDifference(shown, expected);
    EXPECT_EQ(first, -1) << "first different pixel at x " << first % long(std::max(1u, shown.width)) << ", y "
                         << first / long(std::max(1u, shown.width));
}

TEST(AnmSamples, EveryFrameDecodesExactlyInOrderAndOutOfOrder)
{
    const std::vector<std::filesystem::path> files = expectedframes::SampleFiles("ANM");
    if (files.empty())
        GTEST_SKIP() << "no ANM samples";
    testsupport::InitClassesOnce();
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        OpenedPicture picture;
        std::filesystem::path fullPath;
        const OpenResult result = OpenPictureFile(file, fullPath, picture);
        ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
        EXPECT_STREQ(picture.classCode, "ANM");
        const std::vector<uint32_t> delays = ListedDelays(file);
        ASSERT_GE(delays.size(), 2u);
        ASSERT_EQ(picture.image->FrameCount(), delays.size());
        EXPECT_EQ(picture.image->LoopCount(), 0u);
        std::vector<testsupport::RgbImage> expected;
        for (uint32_t i = 0; i < delays.size(); ++i) {
            std::string error;
            const auto frame = testsupport::ReadPngRgb(FrameName(file, i), &error);
            ASSERT_TRUE(frame) << error;
            expected.push_back(*frame);
        }
        // Read publishes frame 0.
        EXPECT_EQ(testsupport::FirstDifference(testsupport::DescToRgb(picture.desc), expected[0]), -1);
        for (uint32_t i = 0; i < delays.size(); ++i) {
            ExpectFrame(picture, i, expected[i]);
            // The listing gives frame 0 its own reltime, 0; a frame shows
            // until the next frame's reltime has passed.
            EXPECT_EQ(picture.image->FrameDelayMs(i), delays[i == 0 ? 1 : i]) << "frame " << i;
        }
        // Back and forth: the frame before the shown one, long jumps back,
        // the same frame twice, and forward again.
        const uint32_t n = uint32_t(delays.size());
        for (uint32_t i : {n - 2, n - 1, 1u, n - 1, 0u, 0u, 2u, 1u, n / 2, 3u, n - 1})
            ExpectFrame(picture, i, expected[i]);
        EXPECT_FALSE(picture.image->ShowFrame(&picture.desc, n).ok());
        // A frame asked for past the end leaves the animation playable.
        ExpectFrame(picture, 1, expected[1]);
    }
}

// ---- built files: 16 x 2 pixels, one plane, black and white ----

Bytes Anhd(uint8_t operation, uint32_t reltime, uint8_t interleave, uint32_t bits, size_t length = 40)
{
    Bytes d(40, 0);
    d[0] = operation;
    for (int i = 0; i < 4; ++i) {
        d[14 + i] = uint8_t(reltime >> (24 - 8 * i));
        d[20 + i] = uint8_t(bits >> (24 - 8 * i));
    }
    d[18] = interleave;
    d.resize(length);
    return Chunk("ANHD", d);
}

Bytes FirstFrame(uint8_t compression = 0, const Bytes& body = Hex("00 00 00 00"), uint16_t width = 16,
                 uint8_t planes = 1)
{
    iffwriter::Header h;
    h.width = width;
    h.height = 2;
    h.planes = planes;
    h.compression = compression;
    return Form("ILBM", {iffwriter::Bmhd(h), iffwriter::Cmap({0x000000, 0xFFFFFF}), Anhd(0, 0, 0, 0),
                         Chunk("BODY", body)});
}

Bytes DeltaFrame(uint8_t operation, uint8_t interleave, uint32_t bits, const Bytes& dlta, uint32_t reltime = 6)
{
    return Form("ILBM", {Anhd(operation, reltime, interleave, bits), Chunk("DLTA", dlta)});
}

// A pointer table of `count` u32 with the given leading entries, then the data.
Bytes Pointers(std::vector<uint32_t> leading, size_t count, const Bytes& data)
{
    Bytes d;
    leading.resize(count, 0);
    for (uint32_t v : leading)
        testsupport::AppendU32(d, v);
    d.insert(d.end(), data.begin(), data.end());
    return d;
}

Bytes Anim(const std::vector<Bytes>& frames) { return Form("ANIM", frames); }

// Frames as rows of '.' (0) and '#' (1), top row first.
using Frame = std::vector<std::string>;

const Frame kBlack = {"................", "................"};
const Frame kRow0Left = {"########........", "................"};
const Frame kBoth = {"########........", "...............#"};
const Frame kRow1Right = {"................", "...............#"};

testsupport::RgbImage ToRgb(const Frame& rows)
{
    testsupport::RgbImage image;
    image.width = uint32_t(rows[0].size());
    image.height = uint32_t(rows.size());
    for (const std::string& row : rows)
        for (char c : row)
            for (int i = 0; i < 3; ++i)
                image.rgb.push_back(c == '#' ? 255 : 0);
    return image;
}

OpenResult OpenBytes(const Bytes& file, OpenedPicture& picture, const char* name = "TEST.ANIM")
{
    testsupport::InitClassesOnce();
    return OpenPictureBytes(name, std::make_shared<const std::vector<uint8_t>>(file), picture);
}

// The operation-5 vector: column 0 of frame 1 a literal FF in row 0; column 1
// of frame 2 a skip of one row and a literal 01.
const Bytes kOp5Frame1 = Pointers({0x40}, 16, Hex("01 81 FF 00"));
const Bytes kOp5Frame2 = Pointers({0x40}, 16, Hex("00 02 01 81 01 00"));

struct PlayCase {
    const char* name;
    Bytes file;
    std::vector<Frame> frames;
};

std::vector<PlayCase> PlayCases()
{
    return {
        {"op5 interleave 1", Anim({FirstFrame(), DeltaFrame(5, 1, 0, kOp5Frame1), DeltaFrame(5, 1, 0, kOp5Frame2)}),
         {kBlack, kRow0Left, kBoth}},
        {"op7 words interleave 1",
         Anim({FirstFrame(), DeltaFrame(7, 1, 0, Pointers({0x40, 0, 0, 0, 0, 0, 0, 0, 0x42}, 16, Hex("01 81 FF 00"))),
               DeltaFrame(7, 1, 0, Pointers({0x40, 0, 0, 0, 0, 0, 0, 0, 0x44}, 16, Hex("02 01 81 00 00 01")))}),
         {kBlack, kRow0Left, kBoth}},
        // Interleave 0 means 2: frame 2 is built from frame 0 and carries both changes.
        {"op5 double buffered",
         Anim({FirstFrame(), DeltaFrame(5, 0, 0, kOp5Frame1),
               DeltaFrame(5, 0, 0, Pointers({0x40}, 16, Hex("01 81 FF 02 01 81 01")))}),
         {kBlack, kRow0Left, kBoth}},
        // The same frame 2 delta as with interleave 1 shows the difference:
        // against frame 0 the first row stays black.
        {"op5 double buffered, frame 2 from frame 0",
         Anim({FirstFrame(), DeltaFrame(5, 0, 0, kOp5Frame1), DeltaFrame(5, 0, 0, kOp5Frame2)}),
         {kBlack, kRow0Left, kRow1Right}},
        // XOR mode: the second delta flips the first row's pixels back.
        {"op5 xor",
         Anim({FirstFrame(), DeltaFrame(5, 1, 2, kOp5Frame1), DeltaFrame(5, 1, 2 | 8, kOp5Frame1)}),
         {kBlack, kRow0Left, kBlack}},
        // Operation 8 with words: the op count, op, run count and values are all words.
        {"op8 words",
         Anim({FirstFrame(), DeltaFrame(8, 1, 0, Pointers({0x40}, 16, Hex("0001 0000 0002 F00F")))}),
         {kBlack, {"####........####", "####........####"}}},
        // Operation 8 with longs on a 32-pixel row: one column of longs.
        {"op8 longs",
         Anim({FirstFrame(0, Bytes(8, 0), 32),
               DeltaFrame(8, 1, 1, Pointers({0x40}, 16, Hex("00000001 80000001 0000FFFF")))}),
         {{"................................", "................................"},
          {"................################", "................................"}}},
        // Operation 7 with longs on a 16-pixel row: the long column sticks out
        // of the row and stores its first word.
        {"op7 long sticking out",
         Anim({FirstFrame(), DeltaFrame(7, 1, 1, Pointers({0x40, 0, 0, 0, 0, 0, 0, 0, 0x44}, 16,
                                                          Hex("01 00 02 00 FF01FFFF")))}),
         {kBlack, {"########.......#", "########.......#"}}},
        // A later frame that is a whole picture of its own, then a delta on it.
        {"body frame",
         Anim({FirstFrame(), Form("ILBM", {Anhd(0, 6, 1, 0), Chunk("BODY", Hex("00 00 00 01"))}),
               DeltaFrame(5, 1, 0, kOp5Frame1)}),
         {kBlack, kRow1Right, kBoth}},
        // The body of Atari ST Deluxe Paint, one VDAT per plane.
        {"VDAT first frame",
         Anim({FirstFrame(2, Chunk("VDAT", Hex("00 03 FE FF 00 00 01"))), DeltaFrame(5, 1, 0, kOp5Frame1)}),
         {kBoth, kBoth}},
        // An ANHD of 24 bytes (no pad), junk behind the FORM, a chunk between frames.
        {"short ANHD and trailing bytes",
         [] {
             Bytes f = Anim({FirstFrame(), Chunk("ANNO", Hex("41 42 43")),
                             Form("ILBM", {Anhd(5, 6, 1, 0, 24), Chunk("DLTA", kOp5Frame1)})});
             f.insert(f.end(), {'J', 'U', 'N', 'K', 0, 1, 2});
             return f;
         }(),
         {kBlack, kRow0Left}},
    };
}

TEST(AnmFrames, BuiltAnimationsPlayAsTheOperationsSay)
{
    for (const PlayCase& c : PlayCases()) {
        SCOPED_TRACE(c.name);
        OpenedPicture picture;
        const OpenResult result = OpenBytes(c.file, picture);
        ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
        EXPECT_STREQ(picture.classCode, "ANM");
        ASSERT_EQ(picture.image->FrameCount(), c.frames.size());
        EXPECT_EQ(testsupport::FirstDifference(testsupport::DescToRgb(picture.desc), ToRgb(c.frames[0])), -1);
        for (uint32_t i = 0; i < c.frames.size(); ++i)
            ExpectFrame(picture, i, ToRgb(c.frames[i]));
        for (uint32_t i = uint32_t(c.frames.size()); i-- > 0;)
            ExpectFrame(picture, i, ToRgb(c.frames[i]));
    }
}

TEST(AnmFrames, VdatBodyOfOnePlaneIsTheWorkedVector)
{
    // The whole BODY chunk of the vector, header included.
    const Bytes body = Hex("42 4F 44 59 00 00 00 10 56 44 41 54 00 00 00 07 00 03 FE FF 00 00 01 00");
    iffwriter::Header h;
    h.width = 16;
    h.height = 2;
    h.planes = 1;
    h.compression = 2;
    Bytes ilbm = Form("ILBM", {iffwriter::Bmhd(h), iffwriter::Cmap({0x000000, 0xFFFFFF})});
    ilbm.insert(ilbm.end(), body.begin(), body.end());
    ilbm[7] = uint8_t(ilbm.size() - 8);
    OpenedPicture picture;
    const OpenResult result = OpenBytes(Anim({ilbm}), picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_EQ(picture.image->FrameCount(), 1u);
    EXPECT_EQ(testsupport::FirstDifference(testsupport::DescToRgb(picture.desc), ToRgb(kBoth)), -1);
}

// Pixel x, y of the shown frame as 0xRRGGBB.
uint32_t ShownPixel(const OpenedPicture& picture, uint32_t x, uint32_t y)
{
    const testsupport::RgbImage shown = testsupport::DescToRgb(picture.desc);
    const size_t at = (size_t(y) * shown.width + x) * 3;
    return uint32_t(shown.rgb[at]) << 16 | uint32_t(shown.rgb[at + 1]) << 8 | shown.rgb[at + 2];
}

TEST(AnmFrames, ACmapInALaterFrameReplacesThePaletteFromThereOn)
{
    const Bytes red = iffwriter::Cmap({0xFF0000, 0x00FF00});
    const Bytes file = Anim({FirstFrame(), Form("ILBM", {Anhd(5, 6, 1, 0), red, Chunk("DLTA", kOp5Frame1)}),
                             DeltaFrame(5, 1, 0, kOp5Frame2)});
    OpenedPicture picture;
    ASSERT_EQ(OpenBytes(file, picture).status, OpenStatus::Ok);
    auto pixel = [&](uint32_t x, uint32_t y) { return ShownPixel(picture, x, y); };
    for (uint32_t i : {1u, 2u, 0u, 2u}) {
        ASSERT_TRUE(picture.image->ShowFrame(&picture.desc, i).ok());
        EXPECT_EQ(pixel(8, 0), i == 0 ? 0x000000u : 0xFF0000u) << i;
        EXPECT_EQ(pixel(0, 0), i == 0 ? 0x000000u : 0x00FF00u) << i;
        EXPECT_EQ(pixel(15, 1), i == 2 ? 0x00FF00u : i == 0 ? 0x000000u : 0xFF0000u) << i;
    }
}

TEST(AnmFrames, TrueColourFramesStayTrueColour)
{
    // 24 planes: the delta sets planes 0 to 7 (red) of the first byte of row 0.
    const Bytes delta = Pointers({0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40}, 16, Hex("01 81 FF 00"));
    const Bytes file = Anim({FirstFrame(0, Bytes(96, 0), 16, 24), DeltaFrame(5, 1, 0, delta)});
    OpenedPicture picture;
    const OpenResult result = OpenBytes(file, picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_EQ(picture.desc.indexedPixels, nullptr);
    for (uint32_t i : {1u, 0u, 1u}) {
        ASSERT_TRUE(picture.image->ShowFrame(&picture.desc, i).ok());
        EXPECT_EQ(picture.desc.indexedPixels, nullptr);
        EXPECT_EQ(ShownPixel(picture, 0, 0), i == 1 ? 0xFF0000u : 0u) << i;
        EXPECT_EQ(ShownPixel(picture, 8, 0), 0u) << i;
    }
}

TEST(AnmFrames, HamFramesAreExpandedEachTime)
{
    // HAM6: the frames are read as indices and expanded to true colour, frame after frame.
    iffwriter::Header h;
    h.width = 16;
    h.height = 2;
    h.planes = 6;
    std::vector<uint32_t> colours(16, 0x808080);
    colours[0] = 0x000000;
    colours[1] = 0xFFFFFF;
    const Bytes first = Form("ILBM", {iffwriter::Bmhd(h), iffwriter::Camg(0x800), iffwriter::Cmap(colours),
                                      Chunk("BODY", Bytes(24, 0))});
    const Bytes file = Anim({first, DeltaFrame(5, 1, 0, kOp5Frame1), DeltaFrame(5, 1, 2, kOp5Frame1)});
    OpenedPicture picture;
    const OpenResult result = OpenBytes(file, picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    for (uint32_t i : {1u, 2u, 1u, 0u, 1u}) {
        ASSERT_TRUE(picture.image->ShowFrame(&picture.desc, i).ok()) << picture.image->errorText;
        ASSERT_NE(picture.desc.rgbPixels, nullptr);
        EXPECT_EQ(picture.desc.indexedPixels, nullptr);
        EXPECT_EQ(ShownPixel(picture, 7, 0), i == 1 ? 0xFFFFFFu : 0u) << i;
        EXPECT_EQ(ShownPixel(picture, 8, 0), 0u) << i;
    }
}

TEST(AnmFrames, DelaysComeFromTheNextFrameAndAreBounded)
{
    const Bytes file = Anim({FirstFrame(), DeltaFrame(5, 1, 0, kOp5Frame1, 0),
                             DeltaFrame(5, 1, 0, kOp5Frame2, 30), DeltaFrame(5, 1, 0, kOp5Frame2, 0xFFFFFFFF)});
    OpenedPicture picture;
    ASSERT_EQ(OpenBytes(file, picture).status, OpenStatus::Ok);
    ASSERT_EQ(picture.image->FrameCount(), 4u);
    EXPECT_EQ(picture.image->FrameDelayMs(0), 16u);     // reltime 0 counts as one jiffy
    EXPECT_EQ(picture.image->FrameDelayMs(1), 500u);    // 30 jiffies
    EXPECT_EQ(picture.image->FrameDelayMs(2), 60000u);  // capped
    EXPECT_EQ(picture.image->FrameDelayMs(3), 60000u);  // the last frame: its own reltime
}

TEST(AnmRecognition, AnimWinsOverIlbmAndIlbmStaysIlbm)
{
    const Bytes anim = Anim({FirstFrame(), DeltaFrame(5, 1, 0, kOp5Frame1)});
    for (const char* name : {"TEST.ANIM", "TEST.ANM", "TEST.IFF", "TEST.ANI", "TEST"}) {
        SCOPED_TRACE(name);
        OpenedPicture picture;
        ASSERT_EQ(OpenBytes(anim, picture, name).status, OpenStatus::Ok);
        EXPECT_STREQ(picture.classCode, "ANM");
    }
    // The first frame alone is an ILBM picture.
    OpenedPicture still;
    ASSERT_EQ(OpenBytes(FirstFrame(), still, "TEST.IFF").status, OpenStatus::Ok);
    EXPECT_STREQ(still.classCode, "IFF");
    EXPECT_EQ(still.image->FrameCount(), 1u);

    ImgClaim claim;
    ASSERT_TRUE(ClaimLargestPicture(std::span<const uint8_t>(anim), &claim));
    EXPECT_EQ(claim.width, 16u);
    EXPECT_EQ(claim.height, 2u);

    // The first frame's header meets the pixel limit before anything is decoded.
    OpenedPicture large;
    const OpenResult tooLarge = OpenPictureBytes("TEST.ANIM", std::make_shared<const std::vector<uint8_t>>(anim),
                                                 large, 31, kPictureTooLargeText);
    EXPECT_EQ(tooLarge.status, OpenStatus::Failed);
    EXPECT_NE(tooLarge.error.find("Picture too large: 16 x 2 pixels"), std::string::npos) << tooLarge.error;
}

struct BadCase {
    const char* name;
    Bytes file;
    const char* error;  // a part of the failure text
};

std::vector<BadCase> BadCases()
{
    const Bytes first = FirstFrame();
    auto op5 = [&](const Bytes& columns) { return Anim({first, DeltaFrame(5, 1, 0, Pointers({0x40}, 16, columns))}); };
    auto op7 = [&](uint32_t dataAt, const Bytes& lists) {
        return Anim({first, DeltaFrame(7, 1, 0, Pointers({0x40, 0, 0, 0, 0, 0, 0, 0, dataAt}, 16, lists))});
    };
    Bytes longForm = Anim({first});
    longForm[7] += 2;  // the FORM claims more than the file holds
    Bytes longFrame = Anim({first, DeltaFrame(5, 1, 0, kOp5Frame1)});
    longFrame[12 + first.size() + 7] += 8;  // the last frame runs past the FORM ANIM
    return {
        {"run past the bottom row", op5(Hex("01 00 03 FF 00")), "frame 1 writes past the bottom row"},
        {"literal past the bottom row", op5(Hex("01 83 FF FF FF 00")), "frame 1 writes past the bottom row"},
        {"skip then literal past the bottom row", op5(Hex("02 02 81 FF 00")), "frame 1 writes past the bottom row"},
        {"op8 run past the bottom row",
         Anim({first, DeltaFrame(8, 1, 0, Pointers({0x40}, 16, Hex("0001 0000 0003 FFFF")))}),
         "frame 1 writes past the bottom row"},
        {"op7 literal past the bottom row", op7(0x42, Hex("01 83 FFFF FFFF FFFF")), "frame 1 writes past the bottom row"},
        {"plane pointer outside the delta",
         Anim({first, DeltaFrame(5, 1, 0, Pointers({0x1000}, 16, Hex("01 81 FF 00")))}),
         "frame 1 points outside its delta"},
        {"op7 data pointer outside the delta", op7(0x900, Hex("01 81 FF 00")), "frame 1 points outside its delta"},
        {"pointer table cut", Anim({first, DeltaFrame(5, 1, 0, Hex("00 00"))}), "frame 1 reads past its delta"},
        {"column count missing", op5(Hex("00")), "frame 1 reads past its delta"},
        {"literal cut", op5(Hex("01 82 FF")), "frame 1 reads past its delta"},
        {"run value missing", op5(Hex("00 01 00 02")), "frame 1 reads past its delta"},
        {"op7 values missing", op7(0x42, Hex("01 82 FF 00")), "frame 1 reads past its delta"},
        {"op8 op cut", Anim({first, DeltaFrame(8, 1, 0, Pointers({0x40}, 16, Hex("0001 80")))}),
         "frame 1 reads past its delta"},
        {"unsupported operation", Anim({first, DeltaFrame(3, 1, 0, kOp5Frame1)}), "unsupported ANIM compression 3"},
        {"XOR ILBM", Anim({first, DeltaFrame(1, 1, 0, kOp5Frame1)}), "unsupported ANIM compression 1"},
        {"interleave 3", Anim({first, DeltaFrame(5, 3, 0, kOp5Frame1)}), "unsupported ANIM interleave 3"},
        {"op5 unknown bit", Anim({first, DeltaFrame(5, 1, 4, kOp5Frame1)}),
         "unsupported ANIM options 0x4 for compression 5"},
        {"op7 xor bit", Anim({first, DeltaFrame(7, 1, 2, kOp5Frame1)}), "unsupported ANIM options 0x2 for compression 7"},
        {"op8 longs on a row of one word", Anim({first, DeltaFrame(8, 1, 1, kOp5Frame1)}),
         "unsupported ANIM compression 8 with long columns at width 16"},
        {"first frame is a delta", Anim({DeltaFrame(5, 1, 0, kOp5Frame1)}), "the first frame is no picture"},
        {"no BMHD before the first picture",
         Anim({Form("ILBM", {iffwriter::Cmap({0, 0xFFFFFF}), Chunk("BODY", Hex("00 00 00 00"))})}),
         "the first frame is no picture"},
        {"delta frame without a delta", Anim({first, Form("ILBM", {Anhd(5, 6, 1, 0)})}), "frame 1 has no delta"},
        {"frame without a header", Anim({first, Form("ILBM", {Chunk("DLTA", kOp5Frame1)})}),
         "frame 1 has neither a picture nor a delta"},
        {"ANHD of 20 bytes", Anim({first, Form("ILBM", {Anhd(5, 6, 1, 0, 20), Chunk("DLTA", kOp5Frame1)})}),
         "frame 1 has a short ANHD"},
        {"short body frame", Anim({first, Form("ILBM", {Anhd(0, 6, 1, 0), Chunk("BODY", Hex("00 00"))})}),
         "Not a valid ANM file"},
        {"FORM longer than the file", longForm, "Not a valid ANM file"},
        {"frame longer than the FORM", longFrame, "Not a valid ANM file"},
        {"no frames", Anim({Chunk("ANNO", Bytes(40, 'a'))}), "Not a valid ANM file"},
    };
}

TEST(AnmDamage, DamagedFilesAreRefusedWithTheClassText)
{
    for (const BadCase& c : BadCases()) {
        SCOPED_TRACE(c.name);
        OpenedPicture picture;
        const OpenResult result = OpenBytes(c.file, picture);
        ASSERT_NE(result.status, OpenStatus::Ok);
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        // What a failed read indexed is not offered as frames.
        ASSERT_NE(picture.image, nullptr);
        EXPECT_EQ(picture.image->FrameCount(), 1u);
        EXPECT_EQ(picture.image->FrameDelayMs(0), 0u);
        EXPECT_FALSE(picture.image->ShowFrame(&picture.desc, 1).ok());
    }
}

TEST(AnmDamage, EveryCutOfAnAnimationIsRefused)
{
    const Bytes file =
        Anim({FirstFrame(), DeltaFrame(5, 0, 0, kOp5Frame1), DeltaFrame(7, 1, 0, Pointers({0x40, 0, 0, 0, 0, 0, 0, 0, 0x42},
                                                                                           16, Hex("01 81 FF 00")))});
    for (size_t n = 12; n < file.size(); ++n) {
        SCOPED_TRACE(n);
        OpenedPicture picture;
        // Each cut is its own allocation, so that a read past it is caught.
        EXPECT_NE(OpenBytes(Bytes(file.begin(), file.begin() + long(n)), picture).status, OpenStatus::Ok);
    }
}

}  // namespace
