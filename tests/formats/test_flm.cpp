// Animatic films: every frame of the samples, the worked files, the frame
// order, the refused files, and the .flm extension shared with Video Master.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"
#include "formats/SampleFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;
using classfixture::Rgb;
using testsupport::AppendU16;
using testsupport::AppendU32;

// Colour 0 black, 1 = 0x700 red, 2 = 0x070 green, 3 = 0x007 blue.
Bytes Palette()
{
    // The first four colours set exactly one bit plane pattern each, so a wrong plane order shows
    // up as a wrong colour.
    Bytes p;
    for (uint16_t w : {0x000, 0x700, 0x070, 0x007})
        AppendU16(p, w);
    // The palette takes 16 words in the header. The twelve left at zero are black, so a stray
    // pixel in colour 4 or above shows as black.
    p.resize(32, 0);
    return p;
}

// The defaults describe the smallest film that opens, one frame of 16 x 1 pixels, or 8 bytes of
// screen. Tests name just the fields they change, and designated initialisers must keep the order
// of declaration.
struct Film {
    uint16_t frames = 1;
    uint16_t speed = 99;
    uint16_t direction = 0;
    uint16_t endAction = 1;
    uint16_t width = 16;
    uint16_t height = 1;
    uint32_t magic = 0x27182818;
};

// Lays out the 64 bytes before the first frame: frame count at 0, palette at 2, speed at 34,
// direction at 36, end action at 38, width at 40, height at 42 and the magic at 48 to 51. It adds
// no pixels, so a film made from it alone is short unless its size is zero.
Bytes Header(const Film& f)
{
    Bytes b;
    AppendU16(b, f.frames);
    const Bytes p = Palette();
    b.insert(b.end(), p.begin(), p.end());
    // The casts on the two constants keep the braced list to a single type, which the loop needs
    // to compile.
    for (uint16_t w : {f.speed, f.direction, f.endAction, f.width, f.height, uint16_t(1), uint16_t(0)})
        AppendU16(b, w);
    AppendU32(b, f.magic);
    b.resize(64, 0);
    return b;
}

// A film whose frame k is colour colours[k] all over.
Bytes Solid(const Film& f, const std::vector<uint8_t>& colours)
{
    Bytes b = Header(f);
    for (uint8_t c : colours) {
        // Screen lines are stored in whole groups of 16 pixels, so the width is rounded up: 16
        // stays 16, 20 becomes 32 and 0 stays 0. The number of frames written is that of the
        // colours, not f.frames, which lets a test claim more frames than it stores.
        const Bytes screen = classfixture::ScreenMemory((f.width + 15u) / 16 * 16, f.height, 4,
                                                        [c](uint32_t, uint32_t) { return c; });
        b.insert(b.end(), screen.begin(), screen.end());
    }
    return b;
}

using sampleframes::FramePixel;

// Gives the shared opener a default name with the format's own extension. Tests pass another name
// where the choice of class is what matters.
std::unique_ptr<sampleframes::Opened> Open(const Bytes& file, const std::string& name = "film.flm")
{
    return sampleframes::Open(file, name);
}

const Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255};

TEST(FlmSamples, EveryFrameExactly) { sampleframes::ExpectEveryFrameExactly("FLM"); }

// The delay is 99 minus the speed, in VBLs of 20 ms, with at least one VBL: speed 99 gives 0,
// shown as 20 ms, and speed 90 gives 9, or 180 ms.
TEST(FlmWorkedVectors, OneFrameAtFullSpeedAndTwoAtSpeed90)
{
    // TV1: pixel 0 red, the rest black, 0 VBLs shown for one.
    Bytes tv1 = Header({});
    // One group of four plane words. The top bit of the first word is plane 0 of pixel 0, which
    // makes it colour 1.
    tv1.insert(tv1.end(), {0x80, 0, 0, 0, 0, 0, 0, 0});
    auto one = Open(tv1);
    ASSERT_EQ(one->result.status, OpenStatus::Ok) << one->result.error;
    EXPECT_STREQ(one->picture.classCode, "FLM");
    EXPECT_EQ(one->picture.image->FrameCount(), 1u);
    EXPECT_EQ(one->picture.image->FrameDelayMs(0), 20u);
    classfixture::ExpectPicture(testsupport::DescToRgb(one->picture.desc), 16, 1,
                                [](uint32_t x, uint32_t) { return x == 0 ? kRed : kBlack; });

    // TV2: frame 0 all black, frame 1 plane 1 set (colour 2, green); 9 VBLs.
    Bytes tv2 = Header({.frames = 2, .speed = 90});
    // Eight bytes a frame. The second frame's second word is plane 1, set for all 16 pixels.
    tv2.insert(tv2.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0});
    auto two = Open(tv2);
    ASSERT_EQ(two->result.status, OpenStatus::Ok) << two->result.error;
    ASSERT_EQ(two->picture.image->FrameCount(), 2u);
    EXPECT_EQ(two->picture.image->FrameDelayMs(1), 180u);
    EXPECT_EQ(two->picture.image->LoopCount(), 0u);
    for (uint32_t x : {0u, 15u}) {
        EXPECT_EQ(FramePixel(*two, 0, x), kBlack);
        EXPECT_EQ(FramePixel(*two, 1, x), kGreen);
    }

    // TV3: one digit of the magic wrong: not this format.
    Bytes tv3 = tv1;
    // Byte 51 is the last of the magic, 0x18 in a sound file. With it wrong no class takes the
    // file, so the viewer reports an unknown format and not a failed read.
    tv3[51] = 0x19;
    EXPECT_EQ(classfixture::Score(GetImgClassInfoFLM, tv3, ".flm"), 0);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoFLM, tv3, "film.flm"), "Not a valid FLM file");
    EXPECT_EQ(Open(tv3)->result.status, OpenStatus::UnknownFormat);
}

TEST(FlmFrameOrder, TheFilesOrderWhateverDirectionAndEndActionSay)
{
    // Frames red, green, blue; backwards (1) and bounce (2) are how the
    // program played them, not another sequence of frames.
    const uint16_t fields[][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {3, 7}};
    // The last pair holds values beyond the known ones: they must not get a film refused either.
    for (const auto& [direction, endAction] : fields) {
        SCOPED_TRACE(std::to_string(direction) + " " + std::to_string(endAction));
        auto o = Open(Solid({.frames = 3, .speed = 95, .direction = direction, .endAction = endAction}, {1, 2, 3}));
        ASSERT_EQ(o->result.status, OpenStatus::Ok) << o->result.error;
        ASSERT_EQ(o->picture.image->FrameCount(), 3u);
        // Checked before the loop because FramePixel leaves the frame it asks for on show. Opening
        // alone must show the first frame.
        EXPECT_EQ(classfixture::Pixel(testsupport::DescToRgb(o->picture.desc), 0, 0), kRed);
        const Rgb order[] = {kRed, kGreen, kBlue};
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(FramePixel(*o, i), order[i]) << "frame " << i;
            EXPECT_EQ(o->picture.image->FrameDelayMs(i), 80u);
        }
    }
}

TEST(FlmFrames, PaddingPixelsAndSpeedsOutOfRange)
{
    // 20 pixels wide: the second group's last 12 pixels are padding.
    Bytes b = Header({.width = 20, .height = 2});
    // The padding gets colours as well, so a reader that took pixels 20 to 31 for picture, or
    // began the second line at the wrong group, would show a wrong pattern.
    const Bytes screen = classfixture::ScreenMemory(32, 2, 4, [](uint32_t x, uint32_t y) { return (x + y) % 4; });
    b.insert(b.end(), screen.begin(), screen.end());
    auto o = Open(b);
    ASSERT_EQ(o->result.status, OpenStatus::Ok) << o->result.error;
    const Rgb colours[4] = {kBlack, kRed, kGreen, kBlue};
    classfixture::ExpectPicture(testsupport::DescToRgb(o->picture.desc), 20, 2,
                                [&](uint32_t x, uint32_t y) { return colours[(x + y) % 4]; });

    // A speed above 99 plays as fast as 99; trailing bytes are left alone.
    Bytes fast = Solid({.speed = 250}, {1});
    // More than one further 8-byte frame would need, so the size may exceed what the header asks
    // for.
    fast.insert(fast.end(), 100, 0xAA);
    auto f = Open(fast);
    ASSERT_EQ(f->result.status, OpenStatus::Ok) << f->result.error;
    EXPECT_EQ(f->picture.image->FrameDelayMs(0), 20u);
    // Speed 0: 99 VBLs.
    auto slow = Open(Solid({.speed = 0}, {1}));
    ASSERT_EQ(slow->result.status, OpenStatus::Ok);
    EXPECT_EQ(slow->picture.image->FrameDelayMs(0), 1980u);
}

TEST(FlmRefused, MalformedHeadersAndShortFiles)
{
    // Two frames need 64 + 16 = 80 bytes and this has 79. The next film claims three frames, 88
    // bytes, and holds 80.
    Bytes cut = Solid({.frames = 2}, {1, 2});
    cut.pop_back();
    Bytes claimsMore = Solid({.frames = 3}, {1, 2});
    Bytes headerOnly = Header({});
    Bytes huge = Header({.frames = 0xFFFF, .width = 0xFFFF, .height = 0xFFFF});
    // The films with no frames, no width or no height are 64 bytes long, just what their headers
    // add up to, so a comparison of sizes alone would let them through. The huge one asks for
    // about 1.4 x 10^14 bytes, far past 32 bits.
    const Bytes refused[] = {Solid({.frames = 0}, {}), Solid({.width = 0}, {1}), Solid({.height = 0}, {1}),
                             cut, claimsMore, headerOnly, huge};
    for (const Bytes& b : refused) {
        SCOPED_TRACE(b.size());
        EXPECT_EQ(classfixture::ReadError(GetImgClassInfoFLM, b, "film.flm"), "Not a valid FLM file");
        // The magic is intact in all of these, so the class is still chosen and its own text
        // reaches the viewer behind "Read failed: ".
        const auto o = Open(b);
        EXPECT_EQ(o->result.status, OpenStatus::Failed);
        EXPECT_EQ(o->result.error, "Read failed: Not a valid FLM file");
    }
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoFLM, Bytes(40, 0), "film.flm"), "File too small for type FLM");

    // A frame past the last fails with a text and leaves the shown frame alone.
    auto o = Open(Solid({.frames = 2}, {1, 2}));
    ASSERT_EQ(o->result.status, OpenStatus::Ok);
    EXPECT_EQ(FramePixel(*o, 1), kGreen);
    EXPECT_FALSE(o->picture.image->ShowFrame(&o->picture.desc, 2));
    EXPECT_EQ(o->picture.image->errorText, "No frame 2 in this FLM file");
    EXPECT_EQ(classfixture::Pixel(testsupport::DescToRgb(o->picture.desc), 0, 0), kGreen);
    EXPECT_EQ(FramePixel(*o, 0), kRed);
}

TEST(FlmSharedExtension, ContentDecidesBetweenAnimaticAndVideoMaster)
{
    const Bytes animatic = Solid({.frames = 2}, {1, 2});
    const Bytes videoMaster = sampleframes::VideoMasterTv1();
    // Each class must score 0 on the other's file even with the shared extension, or the choice
    // would hang on which class is asked first.
    EXPECT_EQ(classfixture::Score(GetImgClassInfoFLM, animatic, ".flm"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoVMS, animatic, ".flm"), 0);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoVMS, videoMaster, ".flm"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoFLM, videoMaster, ".flm"), 0);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoVMS, animatic, "film.flm"), "Not a valid VMS file");
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoFLM, videoMaster, "film.flm"), "Not a valid FLM file");

    // The name without an extension leaves nothing but the content to go by.
    for (const char* name : {"film.flm", "FILM.FLM", "film"}) {
        SCOPED_TRACE(name);
        auto a = Open(animatic, name);
        ASSERT_EQ(a->result.status, OpenStatus::Ok) << a->result.error;
        EXPECT_STREQ(a->picture.classCode, "FLM");
        auto v = Open(videoMaster, name);
        ASSERT_EQ(v->result.status, OpenStatus::Ok) << v->result.error;
        EXPECT_STREQ(v->picture.classCode, "VMS");
        EXPECT_EQ(classfixture::Pixel(testsupport::DescToRgb(v->picture.desc), 0, 0), (Rgb{255, 136, 0}));
    }
    // A damaged Animatic film stays Animatic's to refuse.
    Bytes cut = animatic;
    // One byte short, but with its magic: the error must name FLM, not VMS and not an unknown
    // format.
    cut.pop_back();
    EXPECT_EQ(Open(cut)->result.error, "Read failed: Not a valid FLM file");
}

TEST(FlmRecord, ClaimAndScores)
{
    // ClaimLargestPicture is given no class, so the classes have to be set up before it is called.
    testsupport::InitClassesOnce();
    // A bare header: the claim and the score below both have to come from it, with none of the
    // nine frames present.
    const Bytes b = Header({.frames = 9, .width = 4000, .height = 3000});
    ImgClaim claim;
    ASSERT_TRUE(ClaimLargestPicture(std::span<const uint8_t>(b), &claim));
    EXPECT_EQ(claim.width, 4000u);
    EXPECT_EQ(claim.height, 3000u);
    // Without the extension the magic is still good evidence, if less than with it.
    const int32_t elsewhere = classfixture::Score(GetImgClassInfoFLM, b, ".bin");
    EXPECT_GT(elsewhere, 0);
    EXPECT_LT(elsewhere, 1000);
}

}  // namespace
