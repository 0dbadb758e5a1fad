// Video Master films: every frame of the samples, the worked files, the
// rate codes, the per-frame palettes in Amiga order and the refused files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"
#include "formats/SampleFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;
using classfixture::Rgb;

// A frame is a palette of 16 two-byte colours, 32 bytes, followed by 160 x 100 pixels at four bits
// each, 8000 bytes.
constexpr size_t kFrameBytes = 8032;

Bytes Tv1() { return sampleframes::VideoMasterTv1(); }

// Frames whose palette entry 0 is words[k] and whose pixels are all colour 0.
Bytes Frames(const std::vector<uint16_t>& words, uint16_t rate = 0)
{
    // The header is 32 bytes long and stays zero apart from the signature with its version, the
    // frame count and the rate code. The count is taken from the number of words, so header and
    // length agree: two words give 32 + 2 * 8032 = 16096 bytes.
    Bytes b(32, 0);
    const uint8_t head[] = {'V', 'M', 'A', 'S', '1', '2'};
    std::copy(std::begin(head), std::end(head), b.begin());
    PutU16be(b.data() + 6, uint16_t(words.size()));
    PutU16be(b.data() + 8, rate);
    for (uint16_t w : words) {
        // The offset has to be taken before the resize, which appends a whole frame of zeros. Zero
        // pixels show colour 0, the one palette word set below.
        const size_t at = b.size();
        b.resize(at + kFrameBytes, 0);
        PutU16be(b.data() + at, w);
    }
    return b;
}

using sampleframes::FramePixel;

std::unique_ptr<sampleframes::Opened> Open(const Bytes& file, const std::string& name = "film.vid")
{
    return sampleframes::Open(file, name);
}

TEST(VmsSamples, EveryFrameExactly) { sampleframes::ExpectEveryFrameExactly("VMS"); }

TEST(VmsWorkedVectors, OneFrameShortenedAndTwoFramesAtRate2)
{
    auto one = Open(Tv1(), "tv1.vsq");
    ASSERT_EQ(one->result.status, OpenStatus::Ok) << one->result.error;
    EXPECT_STREQ(one->picture.classCode, "VMS");
    EXPECT_EQ(one->picture.image->FrameCount(), 1u);
    EXPECT_EQ(one->picture.image->FrameDelayMs(0), 40u);
    classfixture::ExpectPicture(testsupport::DescToRgb(one->picture.desc), 160, 100, [](uint32_t x, uint32_t y) {
        return x == 0 && y == 0 ? Rgb{255, 136, 0} : Rgb{0, 0, 0};
    });

    // One byte less than the header's frame count needs is enough for a refusal. Opening the file
    // puts "Read failed: " in front of the reader's own text.
    Bytes tv2 = Tv1();
    tv2.pop_back();
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoVMS, tv2, "tv2.vsq"), "Not a valid VMS file");
    EXPECT_EQ(Open(tv2, "tv2.vsq")->result.error, "Read failed: Not a valid VMS file");

    Bytes tv3 = Tv1();
    // Bytes 7 and 9 are the low halves of the big-endian frame count and rate code. The added
    // frame is zeros throughout, so its palette is black too: 32 + 2 * 8032 = 16096.
    tv3[7] = 2;
    tv3[9] = 2;
    tv3.resize(16096, 0);
    auto two = Open(tv3, "tv3.vsq");
    ASSERT_EQ(two->result.status, OpenStatus::Ok) << two->result.error;
    ASSERT_EQ(two->picture.image->FrameCount(), 2u);
    EXPECT_EQ(two->picture.image->FrameDelayMs(0), 125u);
    // Asking for a frame's pixel leaves that frame in the picture's desc, so the full comparison
    // that follows sees the black second frame. Frame 0 is asked for last, to prove that going
    // back brings its own palette and pixels again.
    EXPECT_EQ(FramePixel(*two, 1), (Rgb{0, 0, 0}));
    classfixture::ExpectPicture(testsupport::DescToRgb(two->picture.desc), 160, 100,
                                [](uint32_t, uint32_t) { return Rgb{0, 0, 0}; });
    EXPECT_EQ(FramePixel(*two, 0), (Rgb{255, 136, 0}));
}

TEST(VmsFrames, RateCodesAndPalettesPerFrame)
{
    // Frames per second on a PAL machine: 25, 12, 8, 6, 4, 3, 2; unknown codes play at 25.
    const uint32_t delays[] = {40, 83, 125, 167, 250, 333, 500, 40, 40};
    // Index 7 is the first unknown code, and index 8 stands for the largest one, 0xFFFF. Delays
    // are rounded to the nearest millisecond: 1000 / 12 gives 83 and 1000 / 6 gives 167.
    for (uint16_t rate = 0; rate < std::size(delays); ++rate) {
        auto o = Open(Frames({0x000}, rate == 8 ? 0xFFFF : rate));
        ASSERT_EQ(o->result.status, OpenStatus::Ok) << o->result.error;
        EXPECT_EQ(o->picture.image->FrameDelayMs(0), delays[rate]) << "rate " << rate;
    }
    // Plain nibbles, no ST rotation: 0x0888 is mid grey 136, 0x0F0F magenta,
    // 0x0123 17/34/51; the top nibble is ignored.
    auto o = Open(Frames({0x0888, 0x0F0F, 0xF123}));
    ASSERT_EQ(o->result.status, OpenStatus::Ok) << o->result.error;
    ASSERT_EQ(o->picture.image->FrameCount(), 3u);
    // The frames are asked for out of order, so a palette kept from the frame before would show. A
    // nibble n becomes n * 17, which takes 15 to 255. The pixel at 159, 99 is the last of its
    // frame.
    EXPECT_EQ(FramePixel(*o, 2), (Rgb{17, 34, 51}));
    EXPECT_EQ(FramePixel(*o, 0), (Rgb{136, 136, 136}));
    EXPECT_EQ(FramePixel(*o, 1, 159, 99), (Rgb{255, 0, 255}));
    EXPECT_EQ(o->picture.desc.paletteSize, 16u);
}

TEST(VmsRefused, MalformedHeadersAndShortFiles)
{
    // Each of these breaks one rule: the version character, a count of zero, a count of 65535
    // frames that would need about 526 million bytes, and a file that ends 8 bytes into the first
    // palette.
    Bytes wrongVersion = Tv1();
    wrongVersion[4] = '2';
    Bytes noFrames = Tv1();
    noFrames[7] = 0;
    Bytes claimsMore = Tv1();
    claimsMore[6] = 0xFF;
    claimsMore[7] = 0xFF;
    Bytes headerOnly = Tv1();
    headerOnly.resize(40);
    for (const Bytes& b : {wrongVersion, noFrames, claimsMore, headerOnly}) {
        SCOPED_TRACE(b.size());
        EXPECT_EQ(classfixture::ReadError(GetImgClassInfoVMS, b, "film.vid"), "Not a valid VMS file");
    }
    // A fitting extension does not make up for a wrong signature: the score is 0, not merely a low
    // one.
    EXPECT_EQ(classfixture::Score(GetImgClassInfoVMS, wrongVersion, ".vid"), 0);

    // Sound, sequence and keys that the header announces but the file lacks are no loss.
    Bytes noSound = Tv1();
    // These header fields are big-endian and describe data behind the frames. The length check
    // must count the frames alone, or this file would be refused.
    PutU32be(noSound.data() + 10, 100000);
    PutU16be(noSound.data() + 16, 500);
    PutU16be(noSound.data() + 18, 3);
    auto o = Open(noSound);
    ASSERT_EQ(o->result.status, OpenStatus::Ok) << o->result.error;

    // Frames count from 0, so 1 is already past the end of a one-frame file. The failed call
    // leaves its text in errorText and must not disturb the pixels of frame 0.
    EXPECT_FALSE(o->picture.image->ShowFrame(&o->picture.desc, 1));
    EXPECT_EQ(o->picture.image->errorText, "No frame 1 in this VMS file");
    EXPECT_EQ(classfixture::Pixel(testsupport::DescToRgb(o->picture.desc), 0, 0), (Rgb{255, 136, 0}));
}

TEST(VmsRecord, ExtensionsAndSignature)
{
    const Bytes b = Tv1();
    for (const char* ext : {".flm", ".vid", ".vsq", ".VID"})
        EXPECT_EQ(classfixture::Score(GetImgClassInfoVMS, b, ext), 1000) << ext;
    // The signature alone scores between the two extremes, which is still enough for the open
    // below to settle on this class under a foreign extension.
    const int32_t elsewhere = classfixture::Score(GetImgClassInfoVMS, b, ".bin");
    EXPECT_GT(elsewhere, 0);
    EXPECT_LT(elsewhere, 1000);
    auto o = Open(b, "film.bin");
    ASSERT_EQ(o->result.status, OpenStatus::Ok) << o->result.error;
    EXPECT_STREQ(o->picture.classCode, "VMS");
}

}  // namespace
