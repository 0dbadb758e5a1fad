// Spectrum 512 pictures: detection of the four variants, the packing choice
// of "SP" files and its fallbacks, both palette codings, the columns at which
// a colour switches to its next set, and damaged files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Atari.h"
#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"
#include "formats/ImgSPC.h"
#include "formats/SpectrumFixture.h"
#include "depack/TestPackers.h"

namespace {

using namespace spectrumfixture;
using classfixture::Score;

// fileSize lets a test claim a file larger than the bytes handed over, as when detection sees just
// the beginning of a file.
int32_t ScoreSPC(const Bytes& f, const std::string& extension, uint32_t fileSize = 0)
{
    return Score(GetImgClassInfoSPC, f, extension, fileSize);
}

// The name matters because its extension can take part in choosing the variant; cases that give
// none are read as .spc.
std::string ReadError(const Bytes& f, const std::string& name = "picture.spc")
{
    return classfixture::ReadError(GetImgClassInfoSPC, f, name);
}

// Palette words are stored high byte first. The caller must keep at + 1 inside the file, as
// nothing is checked here.
void SetWord(Bytes& f, size_t at, uint16_t w)
{
    f[at] = uint8_t(w >> 8);
    f[at + 1] = uint8_t(w);
}

TEST(DetectSPC, Uncompressed)
{
    // The size is fixed: 32000 bytes of screen and 199 lines x 3 sets x 16 colours x 2 bytes =
    // 19104 bytes of palettes, together 51104. One byte more or less must be refused.
    const Bytes f = Uncompressed(MakeSpectrum(1, false));
    ASSERT_EQ(f.size(), 51104u);
    EXPECT_EQ(ScoreSPC(f, ".spu"), 1000);
    EXPECT_EQ(ScoreSPC(f, ".SPU"), 1000);
    // Under another Spectrum extension the contents are still recognised, but with a score low
    // enough to give way to a better match.
    EXPECT_EQ(ScoreSPC(f, ".spc"), 4);
    EXPECT_EQ(ScoreSPC(Bytes(f.begin(), f.end() - 1), ".spu"), 0) << "one byte short";
    Bytes longer = f;
    longer.push_back(0);
    EXPECT_EQ(ScoreSPC(longer, ".spu"), 0);

    Bytes line0 = f;
    line0[159] = 1;
    EXPECT_EQ(ScoreSPC(line0, ".spu"), 0) << "line 0 must be empty";
    Bytes topBits = f;
    // Word 100 is colour 4 of set 6. 0x1000 sets a bit above the three colour digits, which a
    // palette word may not have.
    SetWord(topBits, 32000 + 2 * 100, 0x1000);
    EXPECT_EQ(ScoreSPC(topBits, ".spu"), 0);
}

// Colour 8 of a set may be 0xF070 (read as 0x0070); elsewhere that word is invalid.
TEST(DetectSPC, PaletteWordException)
{
    Bytes f = Uncompressed(MakeSpectrum(2, false));
    Bytes at8 = f;
    // 16 * 5 + 8 is colour 8 of the sixth set, so the exception is tried away from the first set.
    // The next two changes move it by one colour and by one bit, and both must fail.
    SetWord(at8, 32000 + 2 * (16 * 5 + 8), 0xF070);
    EXPECT_EQ(ScoreSPC(at8, ".spu"), 1000);
    Bytes at9 = f;
    SetWord(at9, 32000 + 2 * (16 * 5 + 9), 0xF070);
    EXPECT_EQ(ScoreSPC(at9, ".spu"), 0);
    Bytes other = f;
    SetWord(other, 32000 + 2 * (16 * 5 + 8), 0xF071);
    EXPECT_EQ(ScoreSPC(other, ".spu"), 0);
}

TEST(DetectSPC, CompressedHeaderLengths)
{
    const Bytes f = StandardFile(MakeSpectrum(3, true));
    EXPECT_EQ(ScoreSPC(f, ".spc"), 1000);
    EXPECT_EQ(ScoreSPC(f, ".sps"), 1000);
    EXPECT_EQ(ScoreSPC(f, ".spu"), 4);

    // Zero bytes are added while the header's lengths stay as they were. Detection therefore sees
    // a file longer than its blocks.
    auto withTail = [&](size_t tail) {
        Bytes g = f;
        g.resize(f.size() + tail, 0);
        return g;
    };
    EXPECT_EQ(ScoreSPC(withTail(256), ".spc"), 1000) << "256 bytes behind the blocks";
    EXPECT_EQ(ScoreSPC(withTail(257), ".spc"), 0);
    EXPECT_EQ(ScoreSPC(withTail(300), ".spc"), 0) << "lengths 300 bytes short of the file";
    // The tolerance is uneven: the lengths may reach one byte past the end of the file, while up
    // to 256 bytes may follow the blocks.
    EXPECT_EQ(ScoreSPC(Bytes(f.begin(), f.end() - 1), ".spc"), 1000) << "lengths one byte beyond the file";
    EXPECT_EQ(ScoreSPC(Bytes(f.begin(), f.end() - 2), ".spc"), 0);

    // Byte 3 is the low half of the header's second word, which must be zero.
    Bytes word2 = f;
    word2[3] = 1;
    EXPECT_EQ(ScoreSPC(word2, ".spc"), 0);
    EXPECT_EQ(ScoreSPC(f, ".spc", 200000), 0) << "only part of the file at hand";
    Bytes huge = f;
    // The first length becomes 0xFFFFFFFF. Added up in 32 bits, the lengths would wrap round to a
    // small total, so the sum has to be formed without wrapping before it is compared with the
    // file size.
    testsupport::AppendU32(huge, 0);
    huge[4] = huge[5] = huge[6] = huge[7] = 0xFF;
    EXPECT_EQ(ScoreSPC(huge, ".spc"), 0) << "lengths that overflow 32 bits";
}

TEST(DetectSPC, AniSpec)
{
    // The same screen and palettes as in the uncompressed variant stand behind 32 leading bytes:
    // 32 + 51104 = 51136. Here that is a minimum, and trailing bytes are accepted.
    const Bytes f = AniSpecFile(MakeSpectrum(4, false));
    EXPECT_EQ(ScoreSPC(f, ".sps"), 1000);
    EXPECT_EQ(ScoreSPC(f, ".spc"), 4);
    EXPECT_EQ(ScoreSPC(Bytes(f.begin(), f.end() - 1), ".sps"), 0) << "shorter than 51136 bytes";
    Bytes longer = f;
    longer.resize(f.size() + 1000);
    EXPECT_EQ(ScoreSPC(longer, ".sps"), 1000);
    Bytes line0 = f;
    line0[32 + 100] = 1;
    EXPECT_EQ(ScoreSPC(line0, ".sps"), 0);
    Bytes palette = f;
    // The palettes start at 32032 and hold 597 x 16 = 9552 words. Word 9551 is the last, so this
    // fails unless the check runs to the very end.
    SetWord(palette, 32032 + 2 * 9551, 0x8000);
    EXPECT_EQ(ScoreSPC(palette, ".sps"), 0);
}

TEST(DetectSPC, OtherData)
{
    Bytes f(51104, 0);
    f[0] = 'X';
    EXPECT_EQ(ScoreSPC(f, ".spu"), 0);
    EXPECT_EQ(ScoreSPC(Bytes(2028, 0), ".spu", 2028), 0);
    EXPECT_EQ(ScoreSPC(Bytes{0}, ".spu", 51104), 0) << "fewer than 2 bytes at hand";
}

// Each variant decodes to the same picture: line 0 black, then the palette
// of each line, the colour set chosen by column.
struct VariantCase {
    const char* name;
    // A plain function pointer, so a case can hold a builder or a lambda without captures.
    // Builders with further parameters need the lambda, because default arguments are lost through
    // a pointer.
    Bytes (*make)(const Picture&);
    const char* extension;
    const char* description;
    bool blackEnds;  // the packed variants store no colours 0 and 15
    // Given both to MakeSpectrum and to Shown, so that the picture and its expected colours use
    // the same palette depth.
    bool ste;
    // 9 is three bits for each of red, green and blue; 12 is four.
    uint8_t paletteBits;
};

const VariantCase kVariants[] = {
    {"Uncompressed", Uncompressed, ".spu", "Spectrum Uncompressed", false, false, 9},
    {"UncompressedSte", Uncompressed, ".spu", "Spectrum Uncompressed", false, true, 12},
    {"AniSpec", AniSpecFile, ".sps", "Spectrum Smooshed (AniSpec)", false, false, 9},
    {"AniSpecSte", AniSpecFile, ".sps", "Spectrum Smooshed (AniSpec)", false, true, 12},
    {"Standard", [](const Picture& p) { return StandardFile(p); }, ".spc", "Spectrum Compressed", true, false, 9},
    {"StandardSte", [](const Picture& p) { return StandardFile(p); }, ".spc", "Spectrum Compressed", true, true, 12},
    {"StandardIgnoredBits", [](const Picture& p) { return StandardFile(p, true); }, ".spc", "Spectrum Compressed",
     true, false, 9},
    {"SmooshedColumns", [](const Picture& p) { return SmooshedFile(p, false); }, ".spc",
     "Spectrum Smooshed (SpSlideX)", true, false, 9},
    {"SmooshedPlanes", [](const Picture& p) { return SmooshedFile(p, true); }, ".spc",
     "Spectrum Smooshed (SpSlideX)", true, false, 9},
    // The header counts one palette byte more than the file holds.
    {"StandardLengthsOneBeyondTheFile",
     [](const Picture& p) {
         // The zero byte is added before SpFile writes the header, so the length counts it, and is
         // then taken off the finished file. The real palettes stay complete, and the picture must
         // still be exact.
         Bytes palettes = StandardPalettes(p);
         palettes.push_back(0);
         Bytes f = SpFile(PackRuns(PlanesInSequence(p.Screen()), true), palettes);
         f.pop_back();
         return f;
     },
     ".spc", "Spectrum Compressed", true, false, 9},
    {"PackIcePacked", [](const Picture& p) { return testpack::PackIceFile(StandardFile(p), 2); }, ".spc",
     "Spectrum Compressed", true, false, 9},
};

class SpectrumVariants : public testing::TestWithParam<VariantCase> {};

TEST_P(SpectrumVariants, ShowTheirPicture)
{
    const VariantCase& v = GetParam();
    // blackEnds has to match the variant: a picture with colours in entries 0 and 15 could not
    // come back from a packing that does not store them.
    const Picture p = MakeSpectrum(11, v.blackEnds, v.ste);
    OpenedPicture picture;
    const OpenResult result = classfixture::Open(v.make(p), std::string("picture") + v.extension, picture);
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classCode, "SPC");
    ASSERT_NE(picture.classDescription, nullptr);
    EXPECT_STREQ(picture.classDescription, v.description);
    EXPECT_EQ(picture.paletteBits, v.paletteBits);
    EXPECT_EQ(picture.desc.resolutionType, 0);
    const testsupport::RgbImage shown = testsupport::DescToRgb(picture.desc);
    // Shown gives the expected picture from the fixture's own data, so each variant is measured
    // against the same reference and not against another variant's output.
    const long first = testsupport::FirstDifference(shown, p.Shown(v.ste));
    EXPECT_EQ(first, -1) << "first difference at x " << first % 320 << ", y " << first / 320;
}

INSTANTIATE_TEST_SUITE_P(Files, SpectrumVariants, testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// Colour c switches to its second set at x1 = 10c + 1 (even c) or 10c - 5
// (odd c) and to its third 160 columns on.
TEST(SpectrumSlots, SwitchAtTheirColumns)
{
    Picture p = MakeSpectrum(5, false);
    for (uint32_t c = 0; c < 16; ++c)
        for (uint32_t x = 0; x < 320; ++x)
            p.pixels.at(x, 1 + c) = uint8_t(c);
    // One colour per set: red 7 in set 0, green 7 in set 1, blue 7 in set 2.
    for (uint32_t line = 0; line < 16; ++line)
        for (uint32_t c = 0; c < 16; ++c) {
            p.word(line, 0, c) = 0x0700;
            p.word(line, 1, c) = 0x0070;
            p.word(line, 2, c) = 0x0007;
        }
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(Uncompressed(p), "slots.spu", picture).status, OpenStatus::Ok);
    const testsupport::RgbImage shown = testsupport::DescToRgb(picture.desc);
    const std::vector<uint8_t> sets[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    for (uint32_t c = 0; c < 16; ++c) {
        // Colour 4 switches at 41 and 201, colour 3 at 25 and 185. The checks take the columns on
        // both sides of each switch, so an error of a single column is caught.
        const uint32_t x1 = c % 2 == 0 ? 10 * c + 1 : 10 * c - 5;
        EXPECT_EQ(classfixture::Pixel(shown, x1 - 1, 1 + c), sets[0]) << "colour " << c;
        EXPECT_EQ(classfixture::Pixel(shown, x1, 1 + c), sets[1]) << "colour " << c;
        EXPECT_EQ(classfixture::Pixel(shown, x1 + 159, 1 + c), sets[1]) << "colour " << c;
        EXPECT_EQ(classfixture::Pixel(shown, x1 + 160, 1 + c), sets[2]) << "colour " << c;
    }
    EXPECT_EQ(classfixture::Pixel(shown, 0, 1), sets[0]);
    EXPECT_EQ(classfixture::Pixel(shown, 1, 1), sets[1]);
    EXPECT_EQ(classfixture::Pixel(shown, 161, 1), sets[2]);
    EXPECT_EQ(classfixture::Pixel(shown, 319, 16), sets[2]) << "colour 15 from column 305 on";
    // The table is indexed by 16 * column + colour and gives a place among the 48 words of a line:
    // 0, 16 and 32 are colour 0 in the first, second and third set.
    EXPECT_EQ(SpectrumIndex[16 * 0 + 0], 0);
    EXPECT_EQ(SpectrumIndex[16 * 1 + 0], 16);
    EXPECT_EQ(SpectrumIndex[16 * 161 + 0], 32);
}

TEST(SpectrumSlots, LineZeroIsBlack)
{
    // The palettes are those of lines 1 to 199: line 0 has none, whatever follows.
    Picture p = MakeSpectrum(6, false);
    for (uint16_t& w : p.words)
        w = 0x0777;
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(Uncompressed(p), "white.spu", picture).status, OpenStatus::Ok);
    const testsupport::RgbImage shown = testsupport::DescToRgb(picture.desc);
    for (uint32_t x = 0; x < 320; ++x) {
        EXPECT_EQ(classfixture::Pixel(shown, x, 0), (classfixture::Rgb{0, 0, 0})) << x;
        EXPECT_EQ(classfixture::Pixel(shown, x, 1), (classfixture::Rgb{255, 255, 255})) << x;
    }
}

// The palette depth of an "SP" file follows the decoded palettes: colour 1's
// STE bits are the reference. The smooshed coding has no STE bits.
TEST(SpectrumPaletteBits, CompressedUsesTheReferenceWord)
{
    // Setting 0x0888 in every word gives all colours the same STE bits: 0x0123 would become
    // 0x09AB. Bits that never differ from the reference must not count as a sign of an STE
    // palette.
    Picture p = MakeSpectrum(7, true);
    for (uint16_t& w : p.words)
        w = w ? uint16_t(w | 0x0888) : uint16_t(0x0888);
    // 199 lines x 3 sets = 597. The packed file brings colours 0 and 15 back as black, so they are
    // cleared here to keep the expected picture equal to the decoded one.
    for (uint32_t set = 0; set < 597; ++set)
        p.words[16 * set] = p.words[16 * set + 15] = 0;  // not stored
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(StandardFile(p), "same.spc", picture).status, OpenStatus::Ok);
    EXPECT_EQ(picture.paletteBits, 9) << "every word with the same STE bits";
    // 0x0123 has none of the 0x0888 bits, unlike colour 1. This one word among all the sets must
    // be enough to raise the depth to 12.
    p.word(3, 1, 4) = 0x0123;
    ASSERT_EQ(classfixture::Open(StandardFile(p), "differs.spc", picture).status, OpenStatus::Ok);
    EXPECT_EQ(picture.paletteBits, 12);
    EXPECT_EQ(testsupport::FirstDifference(testsupport::DescToRgb(picture.desc), p.Shown(true)), -1);
}

// How Read tells the packings of an "SP" file apart.
TEST(SpectrumPacking, OneSpareSourceByteStillFits)
{
    const Picture p = MakeSpectrum(8, true);
    // The runs already fill the screen, so the added byte is left over when unpacking ends. The
    // packing must still count as an exact fit and not go on to the fallbacks.
    Bytes screen = PackRuns(PlanesInSequence(p.Screen()), true);
    screen.push_back(0x00);  // a lone control byte
    OpenedPicture picture;
    ASSERT_EQ(classfixture::Open(SpFile(screen, StandardPalettes(p)), "spare.spc", picture).status,
              OpenStatus::Ok);
    EXPECT_STREQ(picture.classDescription, "Spectrum Compressed");
    EXPECT_EQ(testsupport::FirstDifference(testsupport::DescToRgb(picture.desc), p.Shown(false)), -1);
}

struct FallbackCase {
    const char* name;
    // The length in zero bytes. Zero masks claim no colours, so the block's length and the file's
    // extension are what separate the cases. 1192 bytes are 9536 bits, fewer than the 597 x 16 =
    // 9552 that one 16-bit mask per set needs.
    uint32_t paletteLength;
    // The three cases of 2000 bytes differ in this alone: .sps in either letter case selects the
    // smooshed packing, and .spc the standard one.
    const char* extension;
    const char* description;
};

// A screen that fills neither packing exactly: the palette block decides.
const FallbackCase kFallbacks[] = {
    {"OddPaletteLength", 1195, ".spc", "Spectrum Smooshed (SpSlideX)"},
    {"PaletteShorterThan9552Bits", 1192, ".spc", "Spectrum Smooshed (SpSlideX)"},
    {"MoreColoursThanPaletteWords", 11792, ".sps", "Spectrum Compressed"},
    {"FewColoursNamedSps", 2000, ".sps", "Spectrum Smooshed (SpSlideX)"},
    {"FewColoursNamedSPS", 2000, ".SPS", "Spectrum Smooshed (SpSlideX)"},
    {"FewColoursOtherName", 2000, ".spc", "Spectrum Compressed"},
};

class SpectrumFallbacks : public testing::TestWithParam<FallbackCase> {};

TEST_P(SpectrumFallbacks, ChooseByThePaletteBlock)
{
    const FallbackCase& c = GetParam();
    // 900 zero bytes: 450 literal bytes in the standard packing, 1350 repeated
    // ones in the smooshed packing; neither fills the screen.
    const Bytes f = SpFile(Bytes(900, 0), Bytes(c.paletteLength, 0));
    OpenedPicture picture;
    const OpenResult result = classfixture::Open(f, std::string("damaged") + c.extension, picture);
    // A screen that ends early is no error: the picture opens at its full size. Its pixels are not
    // compared, as the test is about which packing was chosen.
    ASSERT_EQ(result.status, OpenStatus::Ok) << result.error;
    EXPECT_STREQ(picture.classDescription, c.description);
    const testsupport::RgbImage shown = testsupport::DescToRgb(picture.desc);
    EXPECT_EQ(shown.width, 320u);
    EXPECT_EQ(shown.height, 200u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SpectrumFallbacks, testing::ValuesIn(kFallbacks),
                         [](const auto& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    // Held by value, since the files are built in Failures and must outlive it.
    Bytes file;
    const char* error;
};

std::vector<FailureCase> Failures()
{
    const Picture p = MakeSpectrum(9, true);
    // Each screen is complete and valid for its packing, so the choice of packing is settled and
    // the error can come only from the palettes behind it.
    const Bytes standard = PackRuns(PlanesInSequence(p.Screen()), true);
    const Bytes smooshed = PackRuns(PlanesInColumns(p.Screen()), false);
    // In the standard coding a set takes its mask and 14 colour words, 15 words in all. These 200
    // words therefore run out in the 14th set, long before the 597th.
    Bytes fullMasks;  // every set claims all 14 colours
    for (int i = 0; i < 200; ++i)
        AppendU16(fullMasks, 0xFFFF);
    // The header is written for these very blocks, so its lengths agree with the file and the size
    // itself is what gets refused.
    Bytes large = SpFile(Bytes(70000, 0x7F), Bytes(100, 0));
    const Bytes uncompressed = Uncompressed(MakeSpectrum(9, false));
    // 2028 bytes fail the size check, while 3000 bytes pass it and fail for want of a variant. The
    // two palette codings also report an early end with different texts.
    return {
        {"TooSmall", Bytes(2028, 0), "File too small for type SPC"},
        {"NoVariant", Bytes(3000, 'x'), "Not a valid SPC file"},
        {"UncompressedCut", Bytes(uncompressed.begin(), uncompressed.end() - 1), "Not a valid SPC file"},
        {"CompressedTooLarge", large, "File too large for type SPC"},
        // Standard palettes that end before the 597th set.
        {"StandardPalettesEndEarly", SpFile(standard, fullMasks), "Not a valid SPC file"},
        {"StandardPalettesMissing", SpFile(standard, {}), "Not a valid SPC file"},
        {"SmooshedPalettesEndEarly", SpFile(smooshed, fullMasks), "Unexpected end of compressed data"},
    };
}

class SpectrumFailures : public testing::TestWithParam<FailureCase> {};

// Every case is read as picture.spc, the uncompressed one too, so its refusal does not come from
// an unknown extension.
TEST_P(SpectrumFailures, EndInTheirText)
{
    EXPECT_EQ(ReadError(GetParam().file), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Files, SpectrumFailures, testing::ValuesIn(Failures()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImgSPC, ClassInformation)
{
    const ImgClassInfo info = classfixture::Info(GetImgClassInfoSPC);
    EXPECT_STREQ(info.displayName, "Spectrum 512/4096");
    EXPECT_STREQ(info.filePattern, "*.spc;*.sps;*.spu");
    EXPECT_STREQ(info.className, "ImgSPC");
    EXPECT_EQ(FormatImgVersion(info.version), "1.17");
}

}  // namespace
