// The forms of image data the smallest mode chooses from: filtered lines that
// a reader undoes to the original lines, reduced palettes and greyscale levels
// that show the original colours, and files that libpng reads back to the
// same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "png/PngWriter.h"
#include "png/PngForms.h"
#include "support/TestSupport.h"

using namespace testsupport;

namespace {

using Bytes = std::vector<uint8_t>;

// What a PNG reader does with a filtered line.
void Unfilter(uint8_t type, uint8_t* line, const uint8_t* above, uint32_t n, uint32_t bpp)
{
    // The order matters: each byte is restored in place and then serves as the left neighbour of
    // later bytes. The line above must already be restored as well.
    for (uint32_t x = 0; x < n; ++x) {
        // The left neighbour is the same byte of the previous pixel, bpp bytes back. Bytes of the
        // first pixel have none and use 0.
        const int a = x >= bpp ? line[x - bpp] : 0;
        const int b = above[x];
        const int c = x >= bpp ? above[x - bpp] : 0;
        // Type 0 leaves the prediction at 0, so its bytes pass through unchanged.
        int predicted = 0;
        if (type == 1)
            predicted = a;
        else if (type == 2)
            predicted = b;
        else if (type == 3)
            predicted = (a + b) / 2;
        else if (type == 4) {
            // Paeth takes whichever of left, above and upper left lies nearest to a + b - c. With
            // a = 10, b = 20 and c = 15 the estimate is 15, so c wins. Ties go to a, then b; a
            // reader with another order would restore other bytes.
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
        }
        // The sum wraps at 256, as the filter's subtraction did: 250 plus a prediction of 10 gives
        // 4.
        line[x] = uint8_t(line[x] + predicted);
    }
}

// Lines (filter byte 0 first) of gradients, flat stretches and noise.
Bytes MakeLines(uint32_t stride, uint32_t count, uint32_t seed)
{
    std::mt19937 rng(seed);
    // Zeros fill the filter bytes too. The inner loop starts at x = 1 and never touches them.
    Bytes lines(size_t(stride) * count, 0);
    for (uint32_t y = 0; y < count; ++y)
        for (uint32_t x = 1; x < stride; ++x) {
            // The kind changes every 17 bytes along a line and every 3 lines down. Nine lines pass
            // through all three kinds even at x = 1, so the shortest lines meet gradient, constant
            // and noise as well.
            const uint32_t kind = (y / 3 + x / 17) % 3;
            lines[size_t(y) * stride + x] =
                uint8_t(kind == 0 ? x * 3 + y : kind == 1 ? 200 : rng() % 256);
        }
    return lines;
}

// A filter, or a way to choose one for each line, with the distance in bytes to the left
// neighbour.
struct FilterCase {
    LineFilter how;
    uint32_t bpp;
};

class PngFilters : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PngFilters, ReaderUndoesThemToTheLines)
{
    const FilterCase c = GetParam();
    // The strides include the filter byte: one pixel, then 3 * bpp + 1 bytes, then 61 pixels. For
    // bpp 3 they are 4, 11 and 184, and the middle one does not end on a whole pixel.
    for (const uint32_t stride : {1u + c.bpp, 2u + 3 * c.bpp, 1u + 61 * c.bpp}) {
        const uint32_t count = 9;
        const Bytes lines = MakeLines(stride, count, stride);
        Bytes filtered = FilterLines(lines.data(), stride, count, c.bpp, c.how);
        ASSERT_EQ(filtered.size(), lines.size());
        // Stands in for the line above the first one, which PNG defines as all zeros.
        const Bytes zero(stride, 0);
        for (uint32_t y = 0; y < count; ++y) {
            uint8_t* line = filtered.data() + size_t(y) * stride;
            ASSERT_LE(line[0], 4) << "line " << y;
            // The values up to Paeth name one fixed filter and equal its filter byte, so this test
            // depends on their order in the enum. The later ones choose for each line, so any byte
            // from 0 to 4 is right for them.
            if (c.how <= LineFilter::Paeth) {
                EXPECT_EQ(line[0], uint8_t(c.how)) << "line " << y;
            }
            // The previous line has been restored in the same buffer by now, which is why the
            // lines are undone from the top down.
            const uint8_t* above = y ? filtered.data() + size_t(y - 1) * stride + 1 : zero.data();
            Unfilter(line[0], line + 1, above, stride - 1, c.bpp);
            // The source lines carry 0 as filter byte. Resetting it lets one comparison cover the
            // whole buffer.
            line[0] = 0;
        }
        EXPECT_EQ(filtered, lines) << "stride " << stride;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Filters, PngFilters,
    ::testing::Values(FilterCase{LineFilter::None, 1}, FilterCase{LineFilter::Sub, 1}, FilterCase{LineFilter::Up, 1},
                      FilterCase{LineFilter::Average, 3}, FilterCase{LineFilter::Paeth, 3},
                      FilterCase{LineFilter::Paeth, 1}, FilterCase{LineFilter::MinSum, 1},
                      FilterCase{LineFilter::MinSum, 3}, FilterCase{LineFilter::Entropy, 3},
                      FilterCase{LineFilter::Adaptive, 1}, FilterCase{LineFilter::Adaptive, 3}));

TEST(PngFilters, PerLineChoiceTakesSubForARampAndNoneForAFlatLine)
{
    const uint32_t stride = 65;
    Bytes lines(2 * stride, 0);
    for (uint32_t x = 1; x < stride; ++x) {
        lines[x] = uint8_t(x * 5);   // a ramp: Sub leaves a constant
        lines[stride + x] = 0;       // flat black under it: Up would leave the negated ramp
    }
    // Sub turns the ramp into 5 everywhere, also where it wraps from 255 to 4. On the flat second
    // line both None and Sub leave zeros, so expecting 0 also fixes that None wins such a tie.
    for (const LineFilter how : {LineFilter::MinSum, LineFilter::Entropy, LineFilter::Adaptive}) {
        const Bytes filtered = FilterLines(lines.data(), stride, 2, 1, how);
        EXPECT_EQ(filtered[0], 1) << "filter choice " << int(how);
        EXPECT_EQ(filtered[stride], 0) << "filter choice " << int(how);
    }
}

// Index lines (filter byte, then indexes) as the writer keeps them.
struct IndexPicture {
    uint32_t width = 0, height = 0;
    // Each line takes width + 1 bytes, so pixel x of line y lies at y * (width + 1) + 1 + x.
    Bytes lines;
    uint32_t palette[256] = {};
};

// Spreads the given indexes over the picture in a fixed pattern. Naming an index several times in
// the list makes it more frequent. Palette entries without a colour stay black.
IndexPicture MakeIndexPicture(uint32_t width, uint32_t height, const std::vector<uint8_t>& indexes,
                              const std::vector<uint32_t>& colours)
{
    IndexPicture p;
    p.width = width;
    p.height = height;
    p.lines.assign(size_t(width + 1) * height, 0);
    // The first line steps through the list by 7 and the first column by 3. With a list length
    // that shares no factor with the step, a line or column at least as long as the list meets
    // every index.
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            p.lines[size_t(y) * (width + 1) + 1 + x] = indexes[(x * 7 + y * 3 + x * y) % indexes.size()];
    for (size_t i = 0; i < colours.size(); ++i)
        p.palette[i] = colours[i];
    return p;
}

// The value of pixel x of a form's line, unpacked.
uint32_t FormValue(const PaletteForm& form, uint32_t y, uint32_t x)
{
    // The added 1 skips the filter byte of the line.
    const uint8_t* line = form.lines.data() + size_t(y) * form.stride + 1;
    if (form.depth == 8)
        return line[x];
    const uint32_t perByte = 8 / form.depth;
    // The leftmost pixel sits in the highest bits. At depth 2, pixel 5 is the second one in byte
    // 1: the shift is 8 - 2 * 2 = 4, and the mask keeps two bits.
    const uint32_t shift = 8 - form.depth * (x % perByte + 1);
    return (line[x / perByte] >> shift) & ((1u << form.depth) - 1);
}

// Every pixel of the form shows the colour its index showed.
void ExpectSameColours(const IndexPicture& p, const PaletteForm& form)
{
    ASSERT_EQ(form.lines.size(), size_t(form.stride) * p.height);
    for (uint32_t y = 0; y < p.height; ++y) {
        // A form holds unfiltered lines, so each one must begin with 0.
        EXPECT_EQ(form.lines[size_t(y) * form.stride], 0);
        for (uint32_t x = 0; x < p.width; ++x) {
            const uint32_t value = FormValue(form, y, x);
            const uint32_t original = p.palette[p.lines[size_t(y) * (p.width + 1) + 1 + x]];
            if (form.colourType == 3) {
                // Checked first, so that the next line reads no palette entry beyond those the
                // form declares.
                ASSERT_LT(value, form.entries);
                ASSERT_EQ(form.palette[value], original) << x << "," << y;
            } else {
                // The highest value of each depth stands for 255, and 255 divides evenly by 1, 3,
                // 15 and 255. At depth 4 a value of 7 becomes 7 * 17 = 119, the grey 0x777777.
                const uint32_t level = value * (255 / ((1u << form.depth) - 1));
                ASSERT_EQ(level * 0x010101u, original) << x << "," << y;
            }
        }
    }
}

struct OrderCase {
    PaletteOrder order;
    uint32_t width;
};

class PngPaletteOrders : public ::testing::TestWithParam<OrderCase> {};

TEST_P(PngPaletteOrders, ReducedPaletteShowsTheSameColours)
{
    const OrderCase c = GetParam();
    // 16 entries; 1 and 9 are the same colour, 2, 3 and 12-15 are unused.
    std::vector<uint32_t> colours(16);
    // The red byte alone, 16 * i, tells the entries apart, so the one duplicate is the one made on
    // purpose below.
    for (uint32_t i = 0; i < 16; ++i)
        colours[i] = 0x101010u * i + 0x000F00u * (i % 3);
    colours[9] = colours[1];
    // The list has 13 places and the picture 13 lines. Even at width 1 the column therefore visits
    // every place, and the expected counts hold for all the widths.
    const IndexPicture p = MakeIndexPicture(c.width, 13, {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 1, 1, 0}, colours);
    const PaletteForm form = ReducedPaletteForm(p.lines.data(), p.width, p.height, p.palette, c.order);
    EXPECT_EQ(form.colourType, 3);
    // Ten different indexes are used, and 1 and 9 share a colour, so 9 entries remain. Nine are
    // too many for 2 bits, and the next depth is 4.
    EXPECT_EQ(form.entries, 9u);
    EXPECT_EQ(form.depth, 4u);
    // Counts the bytes for 4-bit pixels, rounded up, and the filter byte. Width 40 gives 164 / 8 =
    // 20 and 1 more, 21; width 41 gives 22.
    EXPECT_EQ(form.stride, (4 * (c.width - 1) + 8) / 8 + 1);
    // A set drops duplicates, so equal sizes prove that each colour is listed once.
    const std::set<uint32_t> distinct(form.palette, form.palette + form.entries);
    EXPECT_EQ(distinct.size(), form.entries);
    ExpectSameColours(p, form);
}

// Width 1 is the edge case for Neighbours, since no pixel then has another beside it.
INSTANTIATE_TEST_SUITE_P(Orders, PngPaletteOrders,
                         ::testing::Values(OrderCase{PaletteOrder::Own, 1}, OrderCase{PaletteOrder::Own, 40},
                                           OrderCase{PaletteOrder::Frequency, 41},
                                           OrderCase{PaletteOrder::FirstUse, 3},
                                           OrderCase{PaletteOrder::Neighbours, 1},
                                           OrderCase{PaletteOrder::Neighbours, 39}));

TEST(PngPaletteOrders, OrdersPlaceTheColoursAsNamed)
{
    // Index 2 (dark) is used most, index 1 (bright) first, index 0 (mid) least.
    IndexPicture p = MakeIndexPicture(6, 1, {0}, {0x808080, 0xFFFFFF, 0x101010});
    const uint8_t indexes[6] = {1, 2, 2, 2, 0, 2};
    // Overwrites the pixels behind the filter byte, so the counts are known: index 2 four times,
    // the others once each.
    std::copy(indexes, indexes + 6, p.lines.begin() + 1);
    // Looks at the first palette entry only; that is enough to tell Own, Frequency and FirstUse
    // apart here.
    auto first = [&](PaletteOrder order) {
        return ReducedPaletteForm(p.lines.data(), p.width, p.height, p.palette, order).palette[0];
    };
    EXPECT_EQ(first(PaletteOrder::Own), 0x808080u);
    EXPECT_EQ(first(PaletteOrder::Frequency), 0x101010u);
    EXPECT_EQ(first(PaletteOrder::Neighbours), 0x101010u);
    EXPECT_EQ(first(PaletteOrder::FirstUse), 0xFFFFFFu);
}

TEST(PngPaletteOrders, FewerUsedColoursNeedFewerBits)
{
    std::vector<uint32_t> colours(200);
    for (uint32_t i = 0; i < 200; ++i)
        colours[i] = i * 0x010203u;
    // The number of colours used decides the depth, not the highest index: 7 and 150 together
    // still fit in one bit. The cases sit around the limits: 2 colours take 1 bit, 3 take 2, 5
    // take 4 and 17 take 8.
    const struct {
        std::vector<uint8_t> indexes;
        uint32_t depth;
    } cases[] = {
        {{7}, 1},
        {{7, 150}, 1},
        {{7, 150, 3}, 2},
        {{1, 2, 3, 4, 199}, 4},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 8},
    };
    for (const auto& c : cases) {
        const IndexPicture p = MakeIndexPicture(23, 5, c.indexes, colours);
        const PaletteForm form = ReducedPaletteForm(p.lines.data(), p.width, p.height, p.palette, PaletteOrder::Own);
        EXPECT_EQ(form.depth, c.depth) << c.indexes.size();
        ExpectSameColours(p, form);
    }
}

TEST(PngPaletteOrders, WiderIndexesShowTheSameColours)
{
    // Odd widths leave part of the last byte of each line unused.
    const std::vector<uint32_t> colours = {0x203040, 0xC0A080, 0x00FF00};
    // minDepth is a lower bound and not the depth itself. The last case asks for at least 1 bit,
    // but its three colours need 2.
    const struct {
        std::vector<uint8_t> indexes;
        uint32_t minDepth, depth;
    } cases[] = {
        {{0, 1}, 2, 2}, {{0, 1}, 4, 4}, {{1, 0, 0}, 8, 8}, {{0, 1, 2}, 4, 4}, {{0, 1, 2}, 8, 8}, {{2, 1, 0}, 1, 2},
    };
    for (const auto& c : cases) {
        const IndexPicture p = MakeIndexPicture(21, 7, c.indexes, colours);
        const PaletteForm form =
            ReducedPaletteForm(p.lines.data(), p.width, p.height, p.palette, PaletteOrder::Frequency, c.minDepth);
        EXPECT_EQ(form.depth, c.depth) << c.minDepth;
        // At width 21, depth 2 gives 48 / 8 + 1 = 7 bytes for each line, depth 4 gives 12 and
        // depth 8 gives 22.
        EXPECT_EQ(form.stride, (c.depth * (p.width - 1) + 8) / 8 + 1) << c.minDepth;
        ExpectSameColours(p, form);
    }
}

TEST(PngGreyscaleForm, GreysBecomeLevelsOfTheFewestBits)
{
    // Greys that are multiples of 255, 85 or 17 fit 1, 2 or 4 bits. 0x11, 0xEE and 0x55 are 17,
    // 238 and 85, so they need 4 bits; 0x12 is 18 and needs all 8. The last case differs in blue
    // by one and is no grey at all.
    const struct {
        std::vector<uint32_t> colours;
        bool grey;
        uint32_t depth;
    } cases[] = {
        {{0xFFFFFF, 0x000000}, true, 1},
        {{0x000000, 0x555555, 0xAAAAAA, 0xFFFFFF}, true, 2},
        {{0x111111, 0xEEEEEE, 0x555555}, true, 4},
        {{0x121212, 0x000000}, true, 8},
        {{0x000000, 0x555556}, false, 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> indexes(c.colours.size());
        for (size_t i = 0; i < indexes.size(); ++i)
            indexes[i] = uint8_t(i);
        const IndexPicture p = MakeIndexPicture(17, 4, indexes, c.colours);
        PaletteForm form;
        ASSERT_EQ(GreyscaleForm(p.lines.data(), p.width, p.height, p.palette, &form), c.grey) << c.colours[0];
        // Without a greyscale form there is nothing to look at in form, and the depth 0 in the
        // table is not used.
        if (!c.grey)
            continue;
        EXPECT_EQ(form.colourType, 0);
        EXPECT_EQ(form.depth, c.depth) << c.colours[0];
        ExpectSameColours(p, form);
    }
}

TEST(PngGreyscaleForm, UnusedColouredEntriesDoNotCount)
{
    // Only indexes 0 and 2 occur, black and white. The red entry between them must neither prevent
    // the greyscale form nor raise its depth.
    const IndexPicture p = MakeIndexPicture(9, 9, {0, 2}, {0x000000, 0xFF0000, 0xFFFFFF});
    PaletteForm form;
    ASSERT_TRUE(GreyscaleForm(p.lines.data(), p.width, p.height, p.palette, &form));
    EXPECT_EQ(form.depth, 1u);
    ExpectSameColours(p, form);
}

// The bit depth, colour type and PLTE entries of a written file.
struct Header {
    int depth = 0, colourType = -1;
    size_t entries = 0;
};

// Walks the chunks by their lengths and does not check the CRCs. Without a PLTE chunk, entries
// stays 0.
Header ReadHeader(const std::filesystem::path& path)
{
    const Bytes file = ReadFile(path);
    Header h;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t len = uint32_t(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
        const std::string type(file.begin() + long(at) + 4, file.begin() + long(at) + 8);
        if (type == "IHDR") {
            // The data of IHDR starts 8 bytes into the chunk with width and height, four bytes
            // each, so the depth is at offset 16 and the colour type at 17.
            h.depth = file[at + 16];
            h.colourType = file[at + 17];
        } else if (type == "PLTE") {
            h.entries = len / 3;
        }
        at += 12 + size_t(len);
    }
    return h;
}

// A picture whose smallest file differs in form from the standard one.
struct FormPicture {
    const char* what;
    uint32_t width, height;
    bool trueColour;
    std::vector<uint32_t> colours;  // palette pictures
    std::vector<uint8_t> indexes;   // repeated over the picture; none: random lines repeating shifted
    int depth, colourType;          // expected in the smallest file (depth 0: either)
    size_t entries;
    // A change of index comes after this many pixels. At 1 bit a run of 8 pixels fills a whole
    // byte, and at 2 bits a run of 4 does.
    uint32_t run = 5;  // pixels of one index in a row (`indexes` pictures)
};

// Lets the test library print the name of the picture when a case fails.
void PrintTo(const FormPicture& c, std::ostream* os) { *os << c.what; }

class PngSmallestForms : public ::testing::TestWithParam<FormPicture> {};

TEST_P(PngSmallestForms, SamePixelsInASmallerFile)
{
    const FormPicture c = GetParam();
    Bytes pixels;
    uint32_t palette[256] = {};
    ImgDesc desc;
    desc.width = c.width;
    desc.height = c.height;
    if (c.trueColour && !c.colours.empty()) {
        // Few colours, stored blue, green, red.
        pixels.resize(size_t(c.width) * c.height * 3);
        for (size_t i = 0; i < size_t(c.width) * c.height; ++i) {
            // Each line also moves on one place in the list, so the pattern slants and is not a
            // stack of equal lines.
            const uint32_t rgb = c.colours[c.indexes[(i / c.run + i / c.width) % c.indexes.size()]];
            pixels[3 * i] = uint8_t(rgb);
            pixels[3 * i + 1] = uint8_t(rgb >> 8);
            pixels[3 * i + 2] = uint8_t(rgb >> 16);
        }
        desc.rgbPixels = pixels.data();
    } else if (c.trueColour) {
        // Smooth gradients with a little texture: filters pay.
        pixels.resize(size_t(c.width) * c.height * 3);
        // The three channels rise at different rates, and every pixel whose x * y is a multiple of
        // 7 is one brighter. Values wrap at 256.
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x)
                for (uint32_t k = 0; k < 3; ++k)
                    pixels[(size_t(y) * c.width + x) * 3 + k] = uint8_t(x * (k + 1) + y * (3 - k) + (x * y % 7 == 0));
        desc.rgbPixels = pixels.data();
    } else {
        pixels.resize(size_t(c.width) * c.height);
        if (c.indexes.empty()) {
            // Random indexes, each line repeating the one before from an odd
            // offset on: packed two to a byte, the repeats fall out of step.
            std::mt19937 rng(5);
            // The last pixel reads position (height - 1) * 37 + width - 1. For the 128 by 64
            // picture that is 2458, well inside the 16384 values.
            Bytes sequence(size_t(c.width) * c.height * 2);
            for (uint8_t& v : sequence)
                v = uint8_t(rng() % c.colours.size());
            // Line y starts at position 37 * y, so each line repeats the one above from its pixel
            // 37 on. At one byte for each pixel that is a shift by whole bytes; at 4 bits it is 18
            // and a half.
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = sequence[i / c.width * 37 + i % c.width];
        } else {
            for (size_t i = 0; i < pixels.size(); ++i)
                pixels[i] = c.indexes[(i / c.run + i / c.width) % c.indexes.size()];
        }
        for (size_t i = 0; i < c.colours.size(); ++i)
            palette[i] = c.colours[i];
        desc.indexedPixels = pixels.data();
        desc.palette = palette;
        desc.paletteSize = uint32_t(c.colours.size());
        // The highest entry is declared even where no pixel uses it, so unused entries show only
        // to a writer that looks at the pixels.
        desc.maxIndex = uint32_t(c.colours.size() - 1);
    }
    TempDir dir;
    std::uintmax_t sizes[2] = {};
    // The flag also serves as the index: the standard size goes to sizes[0] and the smallest to
    // sizes[1].
    for (const bool smallest : {false, true}) {
        ImgDesc copy = desc;
        copy.fileName = dir / (smallest ? "small.png" : "default.png");
        // The braces set the first member of PngOptions, so this test depends on the order of its
        // members.
        const Status written = PngWriter(copy, PngOptions{smallest}).Write();
        ASSERT_TRUE(written.ok()) << written.text();
        std::string error;
        const auto rgb = ReadPngRgb(copy.fileName, &error);
        ASSERT_TRUE(rgb) << error;
        EXPECT_EQ(FirstDifference(*rgb, DescToRgb(desc)), -1) << c.what;
        sizes[smallest] = std::filesystem::file_size(copy.fileName);
        if (smallest) {
            const Header h = ReadHeader(copy.fileName);
            if (c.depth) {
                EXPECT_EQ(h.depth, c.depth) << c.what;
            }
            EXPECT_EQ(h.colourType, c.colourType) << c.what;
            EXPECT_EQ(h.entries, c.entries) << c.what;
        }
    }
    // Strictly smaller: a smallest mode that merely kept the standard form would fail here.
    EXPECT_LT(sizes[1], sizes[0]) << c.what;
}

// The expected colour type is 3 for a palette, 0 for greyscale and 2 for true colour. Entries
// count the colours left after unused and duplicate ones are gone, and are 0 where no PLTE is
// written. The two pictures that repeat at odd offsets expect 8 bits although their colours would
// fit in fewer.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PngSmallestForms,
    ::testing::Values(
        // 8 entries, of which 4 are used and 2 of those the same colour: 3 colours of 2 bits (runs
        // of four pixels, one byte each at 2 bits: wider indexes only repeat those bytes).
        FormPicture{"duplicate and unused entries", 64, 40, false,
                    {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0x102030, 0x445566, 0x778899, 0xAABBCC},
                    {0, 4, 4, 1, 0, 3},
                    2, 3, 3, 4},
        // Five grey levels of 4 bits and one unused red entry: the standard writer keeps a palette.
        FormPicture{"greys beside an unused colour", 64, 40, false,
                    {0x000000, 0x111111, 0x777777, 0xFF0000, 0xEEEEEE, 0x333333},
                    {0, 1, 2, 4, 5, 2, 1},
                    4, 0, 0},
        FormPicture{"lines repeating at odd offsets", 64, 64, false,
                    {0x000000, 0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666, 0x777777, 0x888888,
                     0x999999, 0xAAAAAA, 0xBBBBBB, 0xCCCCCC, 0xDDDDDD, 0xEEEEEE, 0xFF0000},
                    {},
                    8, 3, 16},
        // Two colours: one bit per pixel puts the repeats out of step, one byte per pixel keeps them.
        FormPicture{"one plane repeating at odd offsets", 128, 64, false, {0x203040, 0xC0A080}, {}, 8, 3, 2},
        FormPicture{"true-colour gradients", 96, 64, true, {}, {}, 8, 2, 0},
        FormPicture{"true colour of five colours", 64, 40, true,
                    {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0x000000},
                    {0, 4, 1, 1, 3, 2},
                    0, 3, 5},
        FormPicture{"true colour of two greys", 64, 40, true, {0xFFFFFF, 0x000000}, {0, 1, 1, 0, 0}, 1, 0, 0, 8}));

TEST(PngTrueColourIndexes, UpTo256ColoursBecomeIndexesInOrderOfFirstUse)
{
    // Black first, then colours that differ in red only (the 257th in green).
    auto colourOf = [](uint32_t v) { return (v & 0xFF) << 16 | (v >> 8) << 8; };
    for (const uint32_t colours : {1u, 2u, 255u, 256u, 257u}) {
        // One line is longer than the largest number of colours, so the first line already shows
        // all of them in order.
        const uint32_t width = 300, height = 3;
        Bytes lines(size_t(width * 3 + 1) * height, 0);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                // Value 5 gives 0x050000, and value 256 gives 0x000100. The 257th colour has red 0
                // like black, so a comparison by red alone would take them for the same.
                const uint32_t rgb = colourOf((x + y) % colours);
                uint8_t* p = lines.data() + size_t(y) * (width * 3 + 1) + 1 + 3 * x;
                // Red comes first here, as in a PNG line; the pixels of a description are stored
                // blue first.
                p[0] = uint8_t(rgb >> 16);
                p[1] = uint8_t(rgb >> 8);
                p[2] = uint8_t(rgb);
            }
        std::vector<uint8_t> indexLines;
        uint32_t palette[256] = {};
        // 256 colours are the most that one-byte indexes can name. With 257 the function must
        // return false, and its results are not looked at.
        ASSERT_EQ(IndexTrueColour(lines.data(), width, height, &indexLines, palette), colours <= 256) << colours;
        if (colours > 256)
            continue;
        ASSERT_EQ(indexLines.size(), size_t(width + 1) * height);
        for (uint32_t y = 0; y < height; ++y) {
            EXPECT_EQ(indexLines[size_t(y) * (width + 1)], 0);
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t index = indexLines[size_t(y) * (width + 1) + 1 + x];
                ASSERT_EQ(palette[index], colourOf((x + y) % colours)) << colours << ": " << x << "," << y;
                // Colours first appear from left to right in the top line, so the index there must
                // be x % colours: with 256 colours, pixel 260 has index 4. In the other lines the
                // palette lookup above is the check.
                if (y == 0) {
                    ASSERT_EQ(index, x % colours);
                }
            }
        }
    }
}

}  // namespace
