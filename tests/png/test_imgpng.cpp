// The PNG writer, checked with libpng (pixels, palette, bit depth) and zlib
// (the raw filtered lines).
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "app/OpenFlow.h"
#include "core/ImgClasses.h"
#include "png/ImgPNG.h"
#include "png/PngWriter.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

// A picture as a reader would publish it.
struct Picture {
    // The pointers in desc refer to this buffer, so it must not be resized once a helper below has
    // filled the picture.
    Bytes pixels;
    uint32_t palette[256] = {};
    // Its pointers lead back into this same object. A copied Picture would describe the pixels and
    // palette of the one it was copied from, so the helpers fill it by reference.
    ImgDesc desc;
};

// Fills p with indices drawn from 0 to maxIndex. The fixed seed makes every run test the same
// picture. The picture needs at least one pixel, and colours may hold up to 256 entries. It may
// hold more than maxIndex + 1, which leaves palette entries that no pixel uses.
void Indexed(Picture& p, uint32_t width, uint32_t height, uint32_t maxIndex, const std::vector<uint32_t>& colours,
             uint32_t seed = 1)
{
    std::mt19937 rng(seed);
    p.pixels.resize(size_t(width) * height);
    for (size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = uint8_t(rng() % (maxIndex + 1));
    // Random drawing could miss the top index in a small picture. Setting it here makes maxIndex
    // the highest index really present.
    p.pixels[0] = uint8_t(maxIndex);
    for (size_t i = 0; i < colours.size(); ++i)
        p.palette[i] = colours[i];
    p.desc.indexedPixels = p.pixels.data();
    p.desc.palette = p.palette;
    p.desc.paletteSize = uint32_t(colours.size());
    p.desc.maxIndex = maxIndex;
    p.desc.width = width;
    p.desc.height = height;
}

// Fills p with random three-byte pixels. With grey set, the one random value is repeated in all
// three bytes; otherwise each byte is drawn by itself and the third keeps just its high four bits.
// The indexed fields of desc stay as they were, so rgbPixels is what marks the picture as true
// colour.
void TrueColour(Picture& p, uint32_t width, uint32_t height, bool grey)
{
    std::mt19937 rng(2);
    p.pixels.resize(size_t(width) * height * 3);
    for (size_t i = 0; i < p.pixels.size(); i += 3) {
        const uint8_t v = uint8_t(rng());
        p.pixels[i] = v;
        p.pixels[i + 1] = grey ? v : uint8_t(rng());
        p.pixels[i + 2] = grey ? v : uint8_t(rng() & 0xF0);
    }
    p.desc.rgbPixels = p.pixels.data();
    p.desc.width = width;
    p.desc.height = height;
}

// What libpng sees in a file, without any transformation except unpacking
// sub-byte samples to one byte each.
struct PngInfo {
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = -1;
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    bool hasPhys = false;
    uint32_t physX = 0, physY = 0;
    int physUnit = -1;
    Bytes samples;  // one byte per sample, top line first
};

// Returns false if the file cannot be opened or libpng reports an error. After an error, out may
// be partly filled, so callers assert the result before they look at it.
bool ReadPngInfo(const std::filesystem::path& path, PngInfo& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // No error callbacks were given, so libpng reports a fatal error by jumping back to this point
    // with a nonzero value. Everything that reads from the file has to come after it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    out.bitDepth = png_get_bit_depth(png, info);
    out.colourType = png_get_color_type(png, info);
    png_colorp plte = nullptr;
    int entries = 0;
    // A file without PLTE leaves the palette empty. Each entry is packed with red on top: red
    // 0x12, green 0x34 and blue 0x56 become 0x123456, the layout of the palettes in the tests.
    if (png_get_PLTE(png, info, &plte, &entries))
        for (int i = 0; i < entries; ++i)
            out.palette.push_back(uint32_t(plte[i].red) << 16 | uint32_t(plte[i].green) << 8 | plte[i].blue);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &x, &y, &unit)) {
        out.hasPhys = true;
        out.physX = x;
        out.physY = y;
        out.physUnit = unit;
    }
    // Packing spreads 1, 2 and 4-bit samples over whole bytes without scaling them. A 2-bit sample
    // of 3 stays 3 and does not become 255, so palette samples can be compared with indices
    // directly.
    if (out.bitDepth < 8)
        png_set_packing(png);
    // This makes libpng apply the unpacking to its row size, so it must come before the size is
    // asked for. A line of 17 one-bit pixels takes 3 bytes in the file but 17 bytes here.
    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    out.samples.resize(rowBytes * out.height);
    std::vector<png_bytep> rows(out.height);
    for (uint32_t r = 0; r < out.height; ++r)
        rows[r] = out.samples.data() + r * rowBytes;
    png_read_image(png, rows.data());
    // Reads on to IEND, so damage behind the image data also ends in the error branch above.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// One chunk without its length and CRC fields; type is the four letters as stored.
struct Chunk {
    std::string type;
    Bytes data;
};

// Splits the file into chunks, checking the signature and every CRC.
std::vector<Chunk> Chunks(const Bytes& file)
{
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<Chunk> out;
    EXPECT_GE(file.size(), 8u);
    EXPECT_EQ(std::memcmp(file.data(), sig, 8), 0);
    size_t at = 8;
    // The fixed parts of a chunk take 12 bytes: length, type and CRC of four bytes each. An empty
    // chunk such as IEND is exactly that long.
    while (at + 12 <= file.size()) {
        const uint32_t len = uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        // A length that reaches past the end stops the walk. The position then differs from the
        // file size, and the check behind the loop reports it.
        if (at + 12 + len > file.size())
            break;
        Chunk c{std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
                Bytes(file.begin() + long(at) + 8, file.begin() + long(at) + 8 + len)};
        // The CRC covers the type and the data but not the length, hence the start at offset 4 and
        // the size 4 + len.
        const uint32_t crc = crc32(0, file.data() + at + 4, 4 + len);
        const size_t e = at + 8 + len;
        EXPECT_EQ(crc, uint32_t(file[e]) << 24 | file[e + 1] << 16 | file[e + 2] << 8 | file[e + 3]) << c.type;
        out.push_back(std::move(c));
        at = e + 4;
    }
    EXPECT_EQ(at, file.size()) << "bytes behind the last chunk";
    return out;
}

// Joins the types with single spaces, as in "IHDR IDAT IEND", so that one string comparison checks
// presence, order and number of the chunks.
std::string ChunkOrder(const std::vector<Chunk>& chunks)
{
    std::string s;
    for (const auto& c : chunks)
        s += (s.empty() ? "" : " ") + c.type;
    return s;
}

// The filtered image data of the one IDAT, inflated by zlib.
Bytes ImageData(const std::vector<Chunk>& chunks, size_t expected)
{
    for (const auto& c : chunks)
        if (c.type == "IDAT") {
            // Two header bytes and a four-byte checksum are the least a zlib stream has around its
            // deflate data.
            EXPECT_GE(c.data.size(), 6u);
            // These two bytes are the zlib header. Read as one number, 0x785E is 30814 = 31 * 994,
            // and the format demands a multiple of 31. The fast mode test comes through here too,
            // so its files must start the same way.
            EXPECT_EQ(c.data[0], 0x78);
            EXPECT_EQ(c.data[1], 0x5E);
            // The spare byte exposes a stream that is too long: one extra byte gives a result of
            // the wrong size, and more than one makes uncompress run out of room and fail.
            Bytes out(expected + 1);
            // Goes in as the room available and comes back as the number of bytes inflated. The
            // buffer is then cut to it, so a stream that is too short shows as a size difference
            // in the caller's comparison.
            uLongf size = uLongf(out.size());
            EXPECT_EQ(uncompress(out.data(), &size, c.data.data(), uLong(c.data.size())), Z_OK);
            out.resize(size);
            return out;
        }
    ADD_FAILURE() << "no IDAT";
    return {};
}

// Writes p to path and returns 1 for success or 0 for failure. If error is given it receives the
// status text in both cases.
int WritePng(Picture& p, const std::filesystem::path& path, std::string* error = nullptr, PngOptions options = {})
{
    // Only the file name is changed, in the copy. The copy still points at the pixels and palette
    // of p, so a writer that altered them would alter p.
    ImgDesc copy = p.desc;
    copy.fileName = path;
    const Status status = PngWriter(copy, options).Write();
    if (error)
        *error = status.text();
    return status.ok() ? 1 : 0;
}

const std::vector<uint32_t> kColours16 = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF,
                                          0xFF00FF, 0x808080, 0x123456, 0x654321, 0xABCDEF, 0xFEDCBA,
                                          0x777777, 0x202020, 0x102030, 0xFFFFFF};
// The two middle greys are 73 and 146, while two bits of greyscale can show just 0, 85, 170 and
// 255. Such a picture has to keep its palette to show its exact colours.
const std::vector<uint32_t> kStGreys = {0x000000, 0x494949, 0x929292, 0xFFFFFF};

// Makes n greys, step apart and wrapped at 256. Ramp(16, 17) gives 0, 17, ... 255, exactly the
// 4-bit grey levels, while Ramp(16, 16) ends at 240 and misses them. Ramp(256, 7) holds every grey
// once but out of order, because 7 is odd, so there an index is not its own grey level.
std::vector<uint32_t> Ramp(uint32_t n, uint32_t step)
{
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < n; ++i)
        v.push_back((i * step) % 256 * 0x010101u);
    return v;
}

// Makes up to 256 different colours. The factors are odd, so no channel repeats a value within 256
// entries. Entry 0 is 0x000005 and entry 1 is 0x255B12.
std::vector<uint32_t> Hues(uint32_t n)
{
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < n; ++i)
        v.push_back((i * 37 % 256) << 16 | (i * 91 % 256) << 8 | (i * 13 + 5) % 256);
    return v;
}

// One picture and the form expected for it. The last two fields are the PNG colour type and the
// bits per sample; resolutionType is handed to the description as it is.
struct IndexedCase {
    const char* name;
    uint32_t width, height, maxIndex;
    std::vector<uint32_t> colours;
    uint8_t resolutionType;
    int colourType, bitDepth;
};

class PngIndexed : public ::testing::TestWithParam<IndexedCase> {
protected:
    TempDir dir;
};

TEST_P(PngIndexed, LibpngReadsTheSamePicture)
{
    const IndexedCase& c = GetParam();
    Picture p;
    Indexed(p, c.width, c.height, c.maxIndex, c.colours);
    p.desc.resolutionType = c.resolutionType;
    const auto path = dir / "out.png";
    std::string error;
    // On failure the writer's own message is printed, and the test stops before it reads a missing
    // file.
    ASSERT_EQ(WritePng(p, path, &error), 1) << error;

    PngInfo info;
    ASSERT_TRUE(ReadPngInfo(path, info));
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.colourType, c.colourType);
    EXPECT_EQ(info.bitDepth, c.bitDepth);
    // The test sets no aspect ratio, and square pixels need no pHYs chunk.
    EXPECT_FALSE(info.hasPhys);
    const auto chunks = Chunks(ReadFile(path));
    if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
        EXPECT_EQ(ChunkOrder(chunks), "IHDR PLTE IDAT IEND");
        // The palette is cut after the highest index used. SixUsedOf16 passes 16 colours with
        // maxIndex 5, so PLTE must hold 6 entries.
        ASSERT_EQ(info.palette.size(), c.maxIndex + 1);
        // The entries must also keep their order, because the samples checked next are the
        // untranslated indices. The line order does change: the picture is stored bottom line
        // first and PNG top line first, hence height - 1 - y.
        for (uint32_t i = 0; i <= c.maxIndex; ++i)
            EXPECT_EQ(info.palette[i], p.palette[i]) << i;
        // The samples are the indices themselves.
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(info.samples[size_t(y) * c.width + x], p.pixels[size_t(c.height - 1 - y) * c.width + x]);
    } else {
        // In a greyscale file the sample is the grey itself and may differ from the index, so
        // samples are not compared here and a PLTE chunk must be absent.
        EXPECT_EQ(ChunkOrder(chunks), "IHDR IDAT IEND");
    }
    // Whatever the form, the file shows exactly the colours of the picture.
    const auto rgb = ReadPngRgb(path, &error);
    ASSERT_TRUE(rgb) << error;
    // FirstDifference gives -1 when the two pictures are equal. For the greyscale files this is
    // the check that the indices were turned into the right levels.
    EXPECT_EQ(FirstDifference(*rgb, DescToRgb(p.desc)), -1);
}

// In the palette cases the depth follows from maxIndex: up to 1 takes 1 bit, up to 3 takes 2, up
// to 15 takes 4 and more takes 8. Widths such as 33, 17 and 9 end their lines within a byte. The
// two ST grey cases differ in size and resolutionType but expect the same form.
INSTANTIATE_TEST_SUITE_P(
    Forms, PngIndexed,
    ::testing::Values(
        IndexedCase{"Colour16", 320, 200, 15, kColours16, 0, PNG_COLOR_TYPE_PALETTE, 4},
        IndexedCase{"SixUsedOf16", 33, 7, 5, kColours16, 0, PNG_COLOR_TYPE_PALETTE, 4},
        IndexedCase{"TwoColours", 17, 5, 1, {0xFF0000, 0x0000FF}, 2, PNG_COLOR_TYPE_PALETTE, 1},
        IndexedCase{"FourColours", 3, 4, 3, {0x112233, 0x445566, 0x778899, 0xAABBCC}, 1, PNG_COLOR_TYPE_PALETTE, 2},
        IndexedCase{"Colours200", 41, 9, 199, Hues(200), 3, PNG_COLOR_TYPE_PALETTE, 8},
        IndexedCase{"OneColour", 5, 5, 0, {0x336699}, 3, PNG_COLOR_TYPE_PALETTE, 1},
        IndexedCase{"WhiteBlack", 640, 400, 1, {0xFFFFFF, 0x000000}, 2, PNG_COLOR_TYPE_GRAY, 1},
        IndexedCase{"OddWidthGrey1", 9, 3, 1, {0x000000, 0xFFFFFF}, 2, PNG_COLOR_TYPE_GRAY, 1},
        // ST greys 0x49 and 0x92 are no 2-bit grey levels, in any resolution.
        IndexedCase{"MediumStGreys", 640, 400, 3, kStGreys, 1, PNG_COLOR_TYPE_PALETTE, 2},
        IndexedCase{"MediumEvenGreys", 640, 200, 3, {0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}, 1, PNG_COLOR_TYPE_GRAY, 2},
        IndexedCase{"LowStGreys", 320, 200, 3, kStGreys, 0, PNG_COLOR_TYPE_PALETTE, 2},
        IndexedCase{"Greys16", 21, 6, 15, Ramp(16, 17), 0, PNG_COLOR_TYPE_GRAY, 4},
        IndexedCase{"GreysNotOnLevels", 21, 6, 15, Ramp(16, 16), 0, PNG_COLOR_TYPE_PALETTE, 4},
        IndexedCase{"Greys256", 64, 8, 255, Ramp(256, 7), 3, PNG_COLOR_TYPE_GRAY, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngIndexedLines, WhiteBlackInvertsTheIndices)
{
    TempDir dir;
    Picture p;
    Indexed(p, 8, 1, 1, {0xFFFFFF, 0x000000});
    const uint8_t line[8] = {0, 1, 1, 0, 0, 0, 1, 0};
    // The known line replaces the random pixels in place, so the pointer in the description stays
    // valid.
    std::memcpy(p.pixels.data(), line, 8);
    ASSERT_EQ(WritePng(p, dir / "a.png"), 1);
    // In greyscale 1 is white, but here index 0 is white, so each bit is flipped: 0 1 1 0 0 0 1 0
    // becomes 1 0 0 1 1 1 0 1. The leading 0 is the filter byte.
    EXPECT_EQ(ImageData(Chunks(ReadFile(dir / "a.png")), 2), (Bytes{0, 0b10011101}));
}

TEST(PngIndexedLines, PackedLinesEndInZeroBits)
{
    // Width 3 at depth 2: one byte per line behind the filter byte, its last two bits zero.
    TempDir dir;
    Picture p;
    Indexed(p, 3, 2, 3, {0x112233, 0x445566, 0x778899, 0xAABBCC});
    const uint8_t pixels[6] = {1, 2, 3, 3, 0, 1};  // bottom line first
    std::memcpy(p.pixels.data(), pixels, 6);
    ASSERT_EQ(WritePng(p, dir / "a.png"), 1);
    EXPECT_EQ(ImageData(Chunks(ReadFile(dir / "a.png")), 4), (Bytes{0, 0b11000100, 0, 0b01101100}));
}

TEST(PngTrueColour, GreyPixelsStayRgbAndReadBack)
{
    TempDir dir;
    // The grey round shows that the standard mode does not turn true-colour pixels into greyscale,
    // even when every pixel is grey.
    for (const bool grey : {false, true}) {
        Picture p;
        TrueColour(p, 37, 11, grey);
        ASSERT_EQ(WritePng(p, dir / "t.png"), 1);
        PngInfo info;
        ASSERT_TRUE(ReadPngInfo(dir / "t.png", info));
        EXPECT_EQ(info.colourType, PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(info.bitDepth, 8);
        EXPECT_EQ(ChunkOrder(Chunks(ReadFile(dir / "t.png"))), "IHDR IDAT IEND");
        const auto rgb = ReadPngRgb(dir / "t.png");
        ASSERT_TRUE(rgb);
        EXPECT_EQ(FirstDifference(*rgb, DescToRgb(p.desc)), -1);
    }
}

struct AspectCase {
    int32_t x, y;
    bool phys;
};

class PngAspect : public ::testing::TestWithParam<AspectCase> {};

TEST_P(PngAspect, PhysOnlyForUnequalAspect)
{
    TempDir dir;
    for (const bool indexed : {true, false}) {
        Picture p;
        if (indexed)
            Indexed(p, 16, 4, 15, kColours16);
        else
            TrueColour(p, 16, 4, false);
        p.desc.aspectX = GetParam().x;
        p.desc.aspectY = GetParam().y;
        ASSERT_EQ(WritePng(p, dir / "a.png"), 1);
        PngInfo info;
        ASSERT_TRUE(ReadPngInfo(dir / "a.png", info));
        EXPECT_EQ(info.hasPhys, GetParam().phys);
        // pHYs counts pixels per unit, the inverse of a pixel's size, so the two values change
        // places. An aspect of 5 to 6 is stored as x = 6 and y = 5, with the unit left unknown
        // because just the ratio matters.
        if (GetParam().phys) {
            // A pixel aspectX wide and aspectY high.
            EXPECT_EQ(info.physX, uint32_t(GetParam().y));
            EXPECT_EQ(info.physY, uint32_t(GetParam().x));
            EXPECT_EQ(info.physUnit, PNG_RESOLUTION_UNKNOWN);
            EXPECT_EQ(ChunkOrder(Chunks(ReadFile(dir / "a.png"))),
                      indexed ? "IHDR pHYs PLTE IDAT IEND" : "IHDR pHYs IDAT IEND");
        }
        // The ratio is only noted in the file. The pixels must come back unstretched, in the size
        // of the description.
        const auto rgb = ReadPngRgb(dir / "a.png");
        ASSERT_TRUE(rgb);
        EXPECT_EQ(FirstDifference(*rgb, DescToRgb(p.desc)), -1);
    }
}

// The 3 to 3 case shows that the two values are compared with each other and not with 1.
INSTANTIATE_TEST_SUITE_P(Ratios, PngAspect,
                         ::testing::Values(AspectCase{1, 1, false}, AspectCase{3, 3, false}, AspectCase{1, 2, true},
                                           AspectCase{2, 1, true}, AspectCase{5, 6, true}));

TEST(PngWrite, LeavesTheDescriptionUnchanged)
{
    TempDir dir;
    Picture p;
    Indexed(p, 16, 4, 3, kStGreys);
    p.desc.resolutionType = 1;
    // The description given to the writer points at these same pixels, so a copy is needed to
    // notice a change made in place.
    const Bytes pixels = p.pixels;
    // Entry 1 is 0x494949, a grey that two bits cannot show. A writer that rounded it in the
    // caller's palette would be caught here.
    const uint32_t first = p.palette[1];
    ASSERT_EQ(WritePng(p, dir / "a.png"), 1);
    EXPECT_EQ(p.pixels, pixels);
    EXPECT_EQ(p.palette[1], first);
}

TEST(PngWrite, ReplacesAnExistingFileWhenComplete)
{
    TempDir dir;
    // The old content is no PNG, so the file can only be read afterwards if it was really
    // replaced.
    WriteFile(dir / "a.png", Bytes(100, 'x'));
    Picture p;
    TrueColour(p, 8, 8, false);
    ASSERT_EQ(WritePng(p, dir / "a.png"), 1);
    EXPECT_TRUE(ReadPngRgb(dir / "a.png"));
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    // One entry in the directory means that nothing but the finished file remains there.
    EXPECT_EQ(files, 1u);
}

TEST(PngWriteFailure, MissingDirectoryCannotBeCreated)
{
    TempDir dir;
    Picture p;
    TrueColour(p, 8, 8, false);
    std::string error;
    // The writer must not create the missing directory itself; it has to report the failure.
    EXPECT_EQ(WritePng(p, dir / "no-such-dir" / "a.png", &error), 0);
    EXPECT_EQ(error, "Could not create file");
}

TEST(PngWriteFailure, TargetThatIsADirectoryIsKept)
{
    TempDir dir;
    // A directory already holds the target name, so the finished file cannot take its place. The
    // single entry counted at the end is this directory.
    std::filesystem::create_directory(dir / "a.png");
    Picture p;
    TrueColour(p, 8, 8, false);
    std::string error;
    EXPECT_EQ(WritePng(p, dir / "a.png", &error), 0);
    EXPECT_EQ(error, "Could not create file");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a.png"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 1u) << "the temporary file was left behind";
}

TEST(PngWriteFailure, ShortWriteKeepsTheExistingFile)
{
    TempDir dir;
    const Bytes old(300, 'o');
    WriteFile(dir / "a.png", old);
    Picture p;
    TrueColour(p, 64, 64, false);  // random pixels: about 12 KB of PNG
    std::string error;
    int ok;
    {
        // The limit lives in a block of its own, so the checks that follow run outside its scope.
        // The picture holds 4096 pixels of 20 random bits, about 10 KB that cannot be compressed
        // away, so a limit of 4096 bytes is sure to be hit.
        FileSizeLimit limit(4096);
        ok = WritePng(p, dir / "a.png", &error);
    }
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(error, "Write failed");
    // The old file must survive byte for byte, which rules out writing straight over it.
    EXPECT_EQ(ReadFile(dir / "a.png"), old);
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++files;
    EXPECT_EQ(files, 1u) << "a partial PNG was left behind";
}

TEST(PngWriteFailure, EmptyPictureIsRefused)
{
    TempDir dir;
    Picture p;
    TrueColour(p, 8, 8, false);
    p.desc.width = 0;
    std::string error;
    EXPECT_EQ(WritePng(p, dir / "a.png", &error), 0);
    EXPECT_EQ(error, "Image has width 0");
    // The width is restored so that the missing pixels are the sole reason for the second refusal.
    // Neither refusal may leave a file.
    p.desc.width = 8;
    p.desc.rgbPixels = nullptr;
    EXPECT_EQ(WritePng(p, dir / "a.png", &error), 0);
    EXPECT_EQ(error, "Not a valid PNG file");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.png"));
}

struct DetectCase {
    const char* name;
    Bytes head;
    int32_t score;
};

// Builds the signature, the length 13 and the type IHDR, 16 bytes in all, and pads with zeros to
// total. Byte 11 is the low byte of the length and byte 12 the first letter of the type, which the
// cases below alter.
Bytes PngHead(size_t total)
{
    Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    b.resize(total, 0);
    return b;
}

class PngDetect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(PngDetect, Score)
{
    const Bytes& h = GetParam().head;
    EXPECT_EQ(DetectPNG(h.data(), uint32_t(h.size())), GetParam().score);
}

// 28 bytes are enough for the full score and 27 are not. The damaged heads are 40 bytes long, so
// their score of 0 comes from the one altered byte and not from their length.
INSTANTIATE_TEST_SUITE_P(Heads, PngDetect,
                         ::testing::Values(DetectCase{"Header28", PngHead(28), 1000},
                                           DetectCase{"Header27", PngHead(27), 0},
                                           DetectCase{"IhdrLength14",
                                                      [] {
                                                          Bytes b = PngHead(40);
                                                          b[11] = 14;
                                                          return b;
                                                      }(),
                                                      0},
                                           DetectCase{"NotIhdr",
                                                      [] {
                                                          Bytes b = PngHead(40);
                                                          b[12] = 'i';
                                                          return b;
                                                      }(),
                                                      0},
                                           DetectCase{"BadSignature",
                                                      [] {
                                                          Bytes b = PngHead(40);
                                                          b[0] = 0x88;
                                                          return b;
                                                      }(),
                                                      0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PngClass, RegisteredAndOpeningAPngFailsToRead)
{
    // The classes must be registered before the table is read or a picture is opened.
    InitClassesOnce();
    bool found = false;
    const ImgClassTable& table = GetImgClassTable();
    for (uint32_t i = 0; i < table.count; ++i)
        if (std::string(table.entries[i].className) == "ImgPNG") {
            found = true;
            EXPECT_STREQ(table.entries[i].displayName, "Portable Network Graphics");
            EXPECT_STREQ(table.entries[i].filePattern, "*.png");
            EXPECT_EQ(table.entries[i].version, 0x0001000Bu);
        }
    EXPECT_TRUE(found);

    TempDir dir;
    Picture p;
    Indexed(p, 16, 4, 15, kColours16);
    // The file is a complete PNG from the writer itself, so the failure to open it comes from the
    // class and not from bad data.
    ASSERT_EQ(WritePng(p, dir / "a.png"), 1);
    OpenedPicture opened;
    const OpenResult r = LoadPicture(dir / "a.png", opened);
    EXPECT_EQ(r.status, OpenStatus::Failed);
    EXPECT_EQ(r.error, "Read failed: PNG files are written, not shown, by Quorrel") << r.error;
}

}  // namespace

namespace {

TEST(PngCorpus, EveryReadablePictureReadsBackFromItsPng)
{
    const auto rows = ReadManifest();
    // The corpus is optional: without a manifest the test counts as skipped, not failed.
    if (rows.empty())
        GTEST_SKIP() << "no corpus";
    InitClassesOnce();
    TempDir dir;
    int written = 0;
    for (const auto& row : rows) {
        if (row.kind != "picture")
            continue;
        OpenedPicture picture;
        if (LoadPicture(CorpusDir() / row.path, picture).status != OpenStatus::Ok)
            continue;  // a class this build does not have yet
        // Each picture is written over the one before, so the directory holds at most one finished
        // PNG at a time.
        const auto path = dir / "corpus.png";
        ImgDesc copy = picture.desc;
        copy.fileName = path;
        const Status status = PngWriter(copy).Write();
        ASSERT_TRUE(status.ok()) << row.path << ": " << status.text();
        std::string error;
        const auto rgb = ReadPngRgb(path, &error);
        ASSERT_TRUE(rgb) << row.path << ": " << error;
        // The file holds exactly the colours that the screen shows.
        const RgbImage expected = DescToRgb(picture.desc);
        EXPECT_EQ(FirstDifference(*rgb, expected), -1) << row.path;
        ++written;
    }
    // If no picture could be opened, nothing was compared. Skipping says so, where a pass would
    // mislead.
    if (written == 0)
        GTEST_SKIP() << "no corpus picture readable by this build";
}

// The fast mode changes the compressed stream only: the same chunks, the
// same image data once inflated, for palette and true-colour pictures.
TEST(PngFastMode, SameChunksAndImageDataAsTheStandardFile)
{
    TempDir dir;
    struct FastCase {
        const char* name;
        uint32_t width, height, maxIndex;
        std::vector<uint32_t> colours;
    };
    const FastCase cases[] = {{"Palette16", 320, 200, 15, kColours16},
                              {"Palette256", 97, 61, 255, Hues(256)},
                              {"Monochrome", 640, 3, 1, {0x000000, 0xFFFFFF}}};
    for (const FastCase& c : cases) {
        Picture p;
        Indexed(p, c.width, c.height, c.maxIndex, c.colours);
        ASSERT_EQ(WritePng(p, dir / "standard.png"), 1) << c.name;
        PngOptions fast;
        fast.fast = true;
        ASSERT_EQ(WritePng(p, dir / "fast.png", nullptr, fast), 1) << c.name;
        const auto standard = Chunks(ReadFile(dir / "standard.png"));
        const auto quick = Chunks(ReadFile(dir / "fast.png"));
        // Equal order also means an equal number of chunks, so the loop below can use one index
        // for both lists.
        ASSERT_EQ(ChunkOrder(quick), ChunkOrder(standard)) << c.name;
        for (size_t i = 0; i < standard.size(); ++i) {
            // IDAT is the one chunk whose stored bytes may differ; it is compared after inflating.
            if (standard[i].type != "IDAT") {
                EXPECT_EQ(quick[i].data, standard[i].data) << c.name << " " << standard[i].type;
            }
        }
        const uint32_t depth = c.maxIndex < 2 ? 1 : c.maxIndex < 4 ? 2 : c.maxIndex < 16 ? 4 : 8;
        // Each line has a filter byte and its pixels packed into whole bytes. Palette16 gives (1 +
        // 160) * 200 = 32200 bytes, and Monochrome (1 + 80) * 3 = 243.
        const size_t lines = size_t(c.height) * (1 + (size_t(c.width) * depth + 7) / 8);
        // The inflated data includes the filter bytes, so the fast mode must also keep the line
        // filters of the standard file.
        EXPECT_EQ(ImageData(quick, lines), ImageData(standard, lines)) << c.name;
    }
}

}  // namespace

