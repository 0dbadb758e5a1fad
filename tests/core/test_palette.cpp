// Palette processing: colour counting, reduction to an indexed picture,
// discarding buffers, removing redundant entries, sorting, SetPalette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/Img.h"

namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;

// A bare picture whose buffers the tests fill directly.
class PaletteImg : public Img {
public:
    PaletteImg() { typeName = "TST"; }

    void SetIndexed(uint32_t w, uint32_t h, const std::vector<uint8_t>& pixels, const std::vector<uint32_t>& entries)
    {
        width = w;
        height = h;
        indexedPixels = AllocateBytes(pixels.size() + 4);
        std::memcpy(indexedPixels.get(), pixels.data(), pixels.size());
        std::memcpy(palette, entries.data(), entries.size() * sizeof(uint32_t));
        paletteSize = filePaletteSize = uint32_t(entries.size());
        hasPalette = 1;
    }
    // Pixels given as 0xRRGGBB, stored blue, green, red.
    void SetRgb(uint32_t w, uint32_t h, const std::vector<uint32_t>& colours)
    {
        width = w;
        height = h;
        rgbPixels = AllocateBytes(colours.size() * 3 + 4);
        for (size_t i = 0; i < colours.size(); ++i) {
            rgbPixels[3 * i] = uint8_t(colours[i]);
            rgbPixels[3 * i + 1] = uint8_t(colours[i] >> 8);
            rgbPixels[3 * i + 2] = uint8_t(colours[i] >> 16);
        }
    }
    std::vector<uint8_t> Indexed() const
    {
        return std::vector<uint8_t>(indexedPixels.get(), indexedPixels.get() + size_t(width) * height);
    }
    std::vector<uint32_t> Palette(size_t n) const { return std::vector<uint32_t>(palette, palette + n); }
};

// Distinct colours in order, one pixel each.
std::vector<uint32_t> DistinctColours(uint32_t n)
{
    std::vector<uint32_t> colours(n);
    for (uint32_t i = 0; i < n; ++i)
        colours[i] = i * 0x0107u + 7;  // distinct 24-bit values up to i = 257
    return colours;
}

// ---- counting ----

TEST(PaletteCount, EqualEntriesCountAsOneColour)
{
    PaletteImg img;
    std::vector<uint32_t> entries(16, kWhite);
    entries[3] = entries[7] = 0x000000;
    entries[1] = 0xFF0000;
    img.SetIndexed(4, 1, {3, 7, 1, 3}, entries);
    ImgDesc desc;
    EXPECT_TRUE((img.CountColours(&desc, 1)).ok());
    EXPECT_EQ(desc.uniqueColoursIndexed, 2u);
    EXPECT_EQ(desc.maxIndex, 7u);
    EXPECT_EQ(desc.uniqueColoursRgb, 0u);  // mask 1 only
}

// Pictures with few possible values and pictures with many are counted in
// different ways; both must find a value that only the very last pixel has
// (behind the last whole group of eight) and leave out the absent ones.
struct UsedValuesCase {
    const char* name;
    std::vector<uint8_t> values;  // cycled through the pixels
    uint8_t last;                 // the last pixel's value, found nowhere else
};

class PaletteCountValues : public ::testing::TestWithParam<UsedValuesCase> {};

TEST_P(PaletteCountValues, FindsEveryValueThatOccursAndNoOther)
{
    const UsedValuesCase& c = GetParam();
    const uint32_t w = 37, h = 5;  // 185 pixels: 23 groups of eight and one more
    std::vector<uint8_t> pixels(w * h);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = c.values[(i + i / 8) % c.values.size()];
    pixels.back() = c.last;
    std::vector<uint32_t> entries(256);
    for (uint32_t i = 0; i < 256; ++i)
        entries[i] = i * 0x010101u;
    entries[c.values[0]] = entries[c.values[1]];  // two indices of one colour count once
    PaletteImg img;
    img.SetIndexed(w, h, pixels, entries);
    ImgDesc desc;
    ASSERT_TRUE((img.CountColours(&desc, 1)).ok());
    bool expected[256] = {};
    std::set<uint32_t> colours;
    for (uint8_t v : pixels) {
        expected[v] = true;
        colours.insert(entries[v]);
    }
    for (int v = 0; v < 256; ++v)
        ASSERT_EQ(img.used[v] != 0, expected[v]) << "value " << v;
    EXPECT_EQ(desc.uniqueColoursIndexed, colours.size());
    EXPECT_EQ(desc.maxIndex, std::max<uint32_t>(c.last, *std::max_element(c.values.begin(), c.values.end())));
}

INSTANTIATE_TEST_SUITE_P(
    Palette, PaletteCountValues,
    ::testing::Values(UsedValuesCase{"SixteenColoursWithGaps", {0, 3, 5, 6, 9, 12, 14}, 15},
                      UsedValuesCase{"TwoColours", {0, 1}, 0},
                      UsedValuesCase{"FiveBits", {16, 1, 17, 30}, 31},
                      UsedValuesCase{"ManyBits", {2, 64, 129, 200, 7}, 255}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PaletteCount, TrueColourCountsInOrderOfFirstAppearance)
{
    PaletteImg img;
    img.SetRgb(3, 2, {0x102030, 0x000001, 0x102030, 0xFFFFFE, 0x000001, 0x405060});
    ImgDesc desc;
    EXPECT_TRUE((img.CountColours(&desc, -1)).ok());
    EXPECT_EQ(desc.uniqueColoursRgb, 4u);
    EXPECT_EQ(desc.maxRgb, 0xFFFFFEu);
    EXPECT_EQ(img.scratchPalette[0], 0x102030u);
    EXPECT_EQ(img.scratchPalette[1], 0x000001u);
    EXPECT_EQ(img.scratchPalette[2], 0xFFFFFEu);
    EXPECT_EQ(img.scratchPalette[3], 0x405060u);
    EXPECT_EQ(img.colourIndexTable.get(), nullptr);  // only held during the count
}

TEST(PaletteCount, MissingBuffersAreSkipped)
{
    PaletteImg img;
    ImgDesc desc;
    desc.uniqueColoursIndexed = 5;
    EXPECT_TRUE((img.CountColours(&desc, -1)).ok());
    EXPECT_EQ(desc.uniqueColoursIndexed, 5u);
    EXPECT_EQ(desc.uniqueColoursRgb, 0u);
}

// ---- reduction ----

class ReduceColoursCases : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ReduceColoursCases, BecomesIndexedUpTo256Colours)
{
    const uint32_t n = GetParam();
    std::vector<uint32_t> colours = DistinctColours(n);
    colours.push_back(colours[0]);  // a repeated colour keeps its first index
    PaletteImg img;
    img.SetRgb(uint32_t(colours.size()), 1, colours);
    ImgDesc desc;
    ASSERT_TRUE((img.ReduceColours(&desc)).ok());
    EXPECT_EQ(desc.uniqueColoursRgb, n);
    EXPECT_EQ(img.colourIndexTable.get(), nullptr);
    if (n > 256) {
        EXPECT_EQ(img.indexedPixels, nullptr);
        EXPECT_EQ(desc.indexedPixels, nullptr);
        EXPECT_EQ(desc.palette, nullptr);
        EXPECT_EQ(desc.maxRgb, colours[n - 1]);
        return;
    }
    ASSERT_NE(img.indexedPixels, nullptr);
    EXPECT_EQ(desc.indexedPixels, img.indexedPixels.get());
    EXPECT_EQ(desc.palette, img.palette);
    EXPECT_EQ(desc.paletteSize, n);
    EXPECT_EQ(desc.uniqueColoursIndexed, n);
    EXPECT_EQ(desc.maxIndex, n - 1);
    EXPECT_EQ(img.paletteSize, int32_t(n));
    for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(img.indexedPixels[i], i);
        ASSERT_EQ(img.palette[i], colours[i]);
    }
    EXPECT_EQ(img.indexedPixels[n], 0);
    EXPECT_NE(img.rgbPixels, nullptr);  // discarding is a separate step
}

INSTANTIATE_TEST_SUITE_P(Palette, ReduceColoursCases, ::testing::Values(1u, 256u, 257u));

TEST(PaletteReduce, PictureWithIndexedPixelsIsLeftAlone)
{
    PaletteImg img;
    img.SetIndexed(2, 1, {0, 1}, {0x000000, kWhite});
    img.SetRgb(2, 1, {0x123456, 0x654321});
    ImgDesc desc;
    EXPECT_TRUE((img.ReduceColours(&desc)).ok());
    EXPECT_EQ(desc.uniqueColoursRgb, 0u);
    EXPECT_EQ(desc.indexedPixels, nullptr);
    EXPECT_EQ(img.palette[1], kWhite);
}

// ---- discarding ----

TEST(PaletteDiscard, FreesOnlyTheSelectedBuffers)
{
    PaletteImg img;
    img.SetIndexed(2, 1, {0, 1}, {0x000000, kWhite});
    ImgDesc desc;
    img.Publish(&desc, nullptr);

    EXPECT_TRUE(img.DiscardPixels(&desc, 2).ok());  // no true-colour buffer: nothing to do
    EXPECT_NE(img.indexedPixels, nullptr);
    EXPECT_EQ(desc.paletteSize, 2u);

    img.SetRgb(2, 1, {1, 2});
    desc.rgbPixels = img.rgbPixels.get();
    EXPECT_TRUE((img.DiscardPixels(&desc, 1)).ok());
    EXPECT_EQ(img.indexedPixels, nullptr);
    EXPECT_EQ(desc.indexedPixels, nullptr);
    EXPECT_EQ(desc.palette, nullptr);
    EXPECT_EQ(desc.paletteSize, 0u);
    EXPECT_EQ(img.paletteSize, 0);
    EXPECT_EQ(img.hasPalette, 0);
    EXPECT_NE(img.rgbPixels, nullptr);

    EXPECT_TRUE((img.DiscardPixels(&desc, 2)).ok());
    EXPECT_EQ(img.rgbPixels, nullptr);
    EXPECT_EQ(desc.rgbPixels, nullptr);
}

// ---- removing redundant colours ----

TEST(PaletteClean, EqualColoursMergeIntoOneEntry)
{
    PaletteImg img;
    std::vector<uint32_t> entries(16, 0x808080);
    entries[3] = entries[7] = 0x000000;
    entries[1] = 0xFF0000;
    img.SetIndexed(4, 1, {7, 1, 3, 7}, entries);
    ImgDesc desc;
    ASSERT_TRUE((img.RemoveRedundantColours(&desc, 1)).ok());
    // Kept in their old order: 1 (red) first, then 3 (black); 7 merges into 3.
    EXPECT_EQ(img.Indexed(), (std::vector<uint8_t>{1, 0, 1, 1}));
    EXPECT_EQ(img.paletteSize, 2);
    EXPECT_EQ(img.palette[0], 0xFF0000u);
    EXPECT_EQ(img.palette[1], 0x000000u);
    EXPECT_EQ(img.palette[2], kWhite);
    EXPECT_EQ(desc.paletteSize, 2u);
    EXPECT_EQ(desc.uniqueColoursIndexed, 2u);
    EXPECT_EQ(desc.maxIndex, 1u);
}

TEST(PaletteClean, OnlyFirstAndLastUsedLeavesTwoEntries)
{
    PaletteImg img;
    std::vector<uint32_t> entries(16);
    for (uint32_t i = 0; i < 16; ++i)
        entries[i] = 0x111111 * i;
    img.SetIndexed(3, 2, {0, 15, 15, 0, 0, 15}, entries);
    ImgDesc desc;
    ASSERT_TRUE((img.RemoveRedundantColours(&desc, 1)).ok());
    EXPECT_EQ(img.Indexed(), (std::vector<uint8_t>{0, 1, 1, 0, 0, 1}));
    EXPECT_EQ(img.paletteSize, 2);
    EXPECT_EQ(img.palette[0], 0x000000u);
    EXPECT_EQ(img.palette[1], 0xFFFFFFu);
    for (int k = 2; k < 256; ++k)
        ASSERT_EQ(img.palette[k], kWhite) << k;
    EXPECT_EQ(desc.paletteSize, 2u);
    EXPECT_EQ(desc.maxIndex, 1u);
}

TEST(PaletteClean, TrueColourMaskBitIsIgnored)
{
    PaletteImg img;
    img.SetIndexed(2, 1, {1, 1}, {0x000000, 0x202020});
    ImgDesc desc;
    ASSERT_TRUE((img.RemoveRedundantColours(&desc, 2)).ok());
    EXPECT_EQ(img.Indexed(), (std::vector<uint8_t>{1, 1}));
    EXPECT_EQ(img.paletteSize, 2);
    EXPECT_EQ(desc.paletteSize, 0u);
}

// ---- sorting ----

TEST(PaletteSort, OrdersByLuminanceAndPixelsFollow)
{
    PaletteImg img;
    img.SetIndexed(4, 1, {0, 1, 2, 0}, {kWhite, 0x000000, 0x808080});
    ImgDesc desc;
    ASSERT_TRUE((img.SortPalette(&desc, 1)).ok());
    EXPECT_EQ(img.Palette(3), (std::vector<uint32_t>{0x000000, 0x808080, kWhite}));
    EXPECT_EQ(img.Indexed(), (std::vector<uint8_t>{2, 0, 1, 2}));
    EXPECT_EQ(img.paletteSize, 3);
}

// Sorting moves every entry: each pixel must still show the colour it showed,
// for pictures of up to 16 values (mapped two pixels at a time) and of more,
// over whole groups of eight pixels and the few behind them.
class PaletteSortKeepsColours : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PaletteSortKeepsColours, EveryPixelShowsItsColour)
{
    const uint32_t n = GetParam();
    std::vector<uint32_t> entries(n);
    for (uint32_t i = 0; i < n; ++i)
        entries[i] = ((n - 1 - i) * 0x050301u + (i % 3) * 0x000040u) & 0xFFFFFFu;  // distinct, not in order
    std::vector<uint8_t> pixels(8 * 9 + 3);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t((i * 7 + i / 5) % n);
    PaletteImg img;
    img.SetIndexed(uint32_t(pixels.size()), 1, pixels, entries);
    ImgDesc desc;
    ASSERT_TRUE((img.SortPalette(&desc, 1)).ok());
    const std::vector<uint8_t> sorted = img.Indexed();
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(img.palette[sorted[i]], entries[pixels[i]]) << "pixel " << i;
}

INSTANTIATE_TEST_SUITE_P(Palette, PaletteSortKeepsColours, ::testing::Values(2u, 16u, 40u));

// The remap's quick paths: pixels of values 0 and 1 only (one step for eight
// pixels, whichever way and however far the two entries move), blocks of
// sixteen values below 16, and a larger value after such blocks, from which
// on the general loop takes over.
TEST(PaletteSort, EveryRemapPathKeepsTheColours)
{
    struct RemapCase {
        const char* name;
        std::vector<uint32_t> entries;
        uint32_t values;     // pixel values below this
        uint32_t smallUpTo;  // pixels before this one stay below 16
    };
    std::vector<uint32_t> forty(40);
    for (uint32_t i = 0; i < 40; ++i)
        forty[i] = ((39 - i) * 0x050301u + (i % 3) * 0x000040u) & 0xFFFFFFu;
    const RemapCase cases[] = {
        {"MonochromeSwapped", {kWhite, 0x000000}, 2, 0},
        {"MonochromeMovedApart", {0x000000, kWhite, 0x808080}, 2, 0},  // 0 stays, 1 becomes 2
        {"MonochromeMovedTogether", {0x808080, 0x000000, kWhite}, 2, 0},  // 0 becomes 1, 1 becomes 0
        {"SixteenColours", std::vector<uint32_t>(forty.begin(), forty.begin() + 16), 16, 0},
        {"LargerValueAfterSmallBlocks", forty, 40, 16 * 5 + 3},
    };
    for (const RemapCase& c : cases) {
        std::vector<uint8_t> pixels(16 * 9 + 5);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint8_t((i * 7 + i / 5) % (i < c.smallUpTo ? std::min(c.values, 16u) : c.values));
        PaletteImg img;
        img.SetIndexed(uint32_t(pixels.size()), 1, pixels, c.entries);
        ImgDesc desc;
        ASSERT_TRUE((img.SortPalette(&desc, 1)).ok()) << c.name;
        const std::vector<uint8_t> sorted = img.Indexed();
        EXPECT_NE(sorted, pixels) << c.name << ": the palette order should have changed";
        for (size_t i = 0; i < pixels.size(); ++i)
            ASSERT_EQ(img.palette[sorted[i]], c.entries[pixels[i]]) << c.name << " pixel " << i;
    }
}

TEST(PaletteSort, WeighsGreenAboveRedAboveBlue)
{
    PaletteImg img;
    img.SetIndexed(4, 1, {0, 1, 2, 3}, {0x00FF00, 0xFF0000, 0x0000FF, 0x000000});
    ImgDesc desc;
    ASSERT_TRUE((img.SortPalette(&desc, 1)).ok());
    EXPECT_EQ(img.Palette(4), (std::vector<uint32_t>{0x000000, 0x0000FF, 0xFF0000, 0x00FF00}));
    EXPECT_EQ(img.Indexed(), (std::vector<uint8_t>{3, 2, 1, 0}));
}

TEST(PaletteSort, EqualColoursKeepDistinctSlots)
{
    // Entries 0 and 2 are both black: each pixel keeps its own new slot.
    PaletteImg img;
    img.SetIndexed(3, 1, {0, 1, 2}, {0x000000, kWhite, 0x000000});
    ImgDesc desc;
    ASSERT_TRUE((img.SortPalette(&desc, 1)).ok());
    EXPECT_EQ(img.Palette(3), (std::vector<uint32_t>{0x000000, 0x000000, kWhite}));
    EXPECT_EQ(img.Indexed(), (std::vector<uint8_t>{0, 2, 1}));
}

// ---- SetPalette ----

class SetPaletteBadCounts : public ::testing::TestWithParam<uint32_t> {};

TEST_P(SetPaletteBadCounts, FailWithTheRangeText)
{
    PaletteImg img;
    std::vector<uint8_t> source(3 * 300);
    const Status status = img.SetPalette(source, 0, 1, 2, 3, GetParam());
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.text(), "SetPalette(): Number of colours is not within the range 1-256");
    EXPECT_EQ(img.hasPalette, 0);
}

TEST(PaletteSet, RefusesEntriesBeyondTheSource)
{
    PaletteImg img;
    // Two elements of 3 bytes hold 2 entries; the third would read past them.
    const std::vector<uint8_t> source(6, 0x11);
    EXPECT_TRUE(img.SetPalette(source, 0, 1, 2, 3, 2).ok());
    const Status status = img.SetPalette(source, 0, 1, 2, 3, 3);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.text(), "SetPalette(): The palette reaches past the data");
}

INSTANTIATE_TEST_SUITE_P(Palette, SetPaletteBadCounts, ::testing::Values(0u, 257u));

TEST(PaletteSet, InstallsEntriesFromOffsetsAndStride)
{
    PaletteImg img;
    // Elements of 4 bytes: blue, padding, red, green.
    const std::vector<uint8_t> source = {0x03, 0xEE, 0x01, 0x02, 0x30, 0xEE, 0x10, 0x20};
    ASSERT_TRUE(img.SetPalette(source, 2, 3, 0, 4, 1).ok());
    EXPECT_EQ(img.palette[0], 0x010203u);
    EXPECT_EQ(img.palette[1], 0u);
    EXPECT_EQ(img.hasPalette, 1);
    ASSERT_TRUE(img.SetPalette(source, 2, 3, 0, 4, 2).ok());
    EXPECT_EQ(img.palette[1], 0x102030u);
}

}  // namespace

namespace {

// The colour table is kept for the thread's next picture: every entry a
// count set must be back to zero, or the next picture's colours come out
// wrong. Two pictures of different colours counted one after the other on
// one thread show it, and so does a second lease while one is held.
// Pictures of up to kSizedMaxPixels count in a table that grows with their
// colours; larger ones in the whole table. Both must find the same colours in
// the same order, also after the sized table has grown and been kept for the
// next picture.
TEST(PaletteCount, SizedAndWholeTablesAgree)
{
    struct SizeCase {
        const char* name;
        uint32_t width, height, colours;
    };
    const size_t sizedMax = ColourTableLease::kSizedMaxPixels;
    const SizeCase cases[] = {
        {"FewPixelsManyColours", 100, 90, 9000},
        {"GrowsSeveralTimes", 512, 512, 70000},
        {"SmallAfterGrowing", 7, 3, 5},
        {"JustAboveTheSizedLimit", uint32_t(sizedMax + 1), 1, 300},
        {"ReducedFromTheWholeTable", uint32_t(sizedMax + 1), 1, 200},
    };
    for (const SizeCase& c : cases) {
        std::vector<uint32_t> pixels(size_t(c.width) * c.height);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint32_t((i * 2654435761u) % c.colours) * 0x9E3779u & 0xFFFFFFu;
        std::vector<uint32_t> firstSeen;
        std::set<uint32_t> seen;
        for (uint32_t v : pixels)
            if (seen.insert(v).second)
                firstSeen.push_back(v);
        PaletteImg img;
        img.SetRgb(c.width, c.height, pixels);
        ImgDesc desc;
        ASSERT_TRUE((img.ReduceColours(&desc)).ok()) << c.name;
        EXPECT_EQ(desc.uniqueColoursRgb, firstSeen.size()) << c.name;
        EXPECT_EQ(desc.maxRgb, *seen.rbegin()) << c.name;
        const size_t listed = std::min<size_t>(256, firstSeen.size());
        EXPECT_EQ(std::vector<uint32_t>(img.scratchPalette, img.scratchPalette + listed),
                  std::vector<uint32_t>(firstSeen.begin(), firstSeen.begin() + listed))
            << c.name;
        if (firstSeen.size() <= 256) {
            ASSERT_NE(img.indexedPixels, nullptr) << c.name;
            for (size_t i = 0; i < pixels.size(); ++i)
                ASSERT_EQ(img.palette[img.indexedPixels[i]], pixels[i]) << c.name << " pixel " << i;
        }
    }
}

TEST(ColourTableLease, ComesBackClearedAndIsNeverSharedWhileHeld)
{
    ColourTableLease first;
    uint16_t* table = first.Acquire();
    ASSERT_NE(table, nullptr);
    for (uint32_t v : {0u, 0x123456u, 0xFFFFFFu}) {
        table[v] = 7;
        first.Touched(v);
    }
    {
        ColourTableLease second;
        uint16_t* other = second.Acquire();
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, table);  // the thread's own table is lent out
        EXPECT_EQ(other[0x123456], 0);
    }
    first.Release();
    ColourTableLease again;
    uint16_t* reused = again.Acquire();
    ASSERT_EQ(reused, table);  // the kept table
    for (uint32_t v : {0u, 0x123456u, 0xFFFFFFu})
        EXPECT_EQ(reused[v], 0) << v;
}

}  // namespace
