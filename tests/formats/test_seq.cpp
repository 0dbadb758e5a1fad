// Cyber Paint sequences and cells: every frame of the samples, the worked
// files, boxes clipped at the screen's edges, damaged records early and late,
// and the refused files. The sequences are written here by a small writer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "formats/ClassFixture.h"
#include "formats/ClassProviders.h"
#include "formats/SampleFrames.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Words = std::vector<uint16_t>;
using classfixture::Rgb;
using testsupport::AppendU16;
using testsupport::AppendU32;

const Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kGreen{0, 255, 0};

// 0 black, 1 = 0x700 red, 2 = 0x070 green, 15 = 0x777 white.
Bytes Palette(uint16_t colour0 = 0)
{
    Bytes p;
    for (uint16_t w : {colour0, uint16_t(0x700), uint16_t(0x070)})
        AppendU16(p, w);
    p.resize(30, 0);
    AppendU16(p, 0x777);
    return p;
}

struct Box {
    uint16_t x = 0, y = 0, width = 0, height = 0;
    uint8_t operation = 0;  // 0 copy, 1 exclusive-or
    uint8_t compressed = 1;
};

Bytes Record(const Box& box, const Bytes& data, const Bytes& palette = Palette(), uint32_t length = 0xFFFFFFFF)
{
    Bytes r;
    AppendU16(r, 0xFFFF);
    AppendU16(r, 0);
    r.insert(r.end(), palette.begin(), palette.end());
    testsupport::AppendText(r, "        .   ");
    r.resize(54, 0);
    for (uint16_t w : {box.x, box.y, box.width, box.height})
        AppendU16(r, w);
    r.push_back(box.operation);
    r.push_back(box.compressed);
    AppendU32(r, length == 0xFFFFFFFF ? uint32_t(data.size()) : length);
    r.resize(128, 0);
    r.insert(r.end(), data.begin(), data.end());
    return r;
}

// The sequence header (the speed word's high byte in VBLs), the offset table and the records.
Bytes Sequence(const std::vector<Bytes>& records, uint16_t speed = 0x0100, uint16_t magic = 0xFEDB)
{
    Bytes b;
    AppendU16(b, magic);
    AppendU16(b, 0);
    AppendU32(b, uint32_t(records.size()));
    AppendU16(b, speed);
    b.resize(128, 0);
    uint32_t at = uint32_t(128 + 4 * records.size());
    for (const Bytes& r : records) {
        AppendU32(b, at);
        at += uint32_t(r.size());
    }
    for (const Bytes& r : records)
        b.insert(b.end(), r.begin(), r.end());
    return b;
}

// A box's words in their stored order: plane by plane, 16-pixel columns from
// the box's left edge, rows down each column. value(x, y) is the colour (or
// the exclusive-or mask) of a screen pixel inside the box.
Words BoxWords(const Box& box, const std::function<uint32_t(uint32_t, uint32_t)>& value)
{
    Words words;
    const uint32_t columns = (box.width + 15u) / 16;
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t c = 0; c < columns; ++c)
            for (uint32_t r = 0; r < box.height; ++r) {
                uint16_t w = 0;
                for (uint32_t i = 0; i < 16; ++i) {
                    const uint32_t x = box.x + 16 * c + i;
                    if (x < box.x + box.width && (value(x, box.y + r) >> p) & 1)
                        w = uint16_t(w | (0x8000 >> i));
                }
                words.push_back(w);
            }
    return words;
}

Bytes Plain(const Words& words)
{
    Bytes b;
    for (uint16_t w : words)
        AppendU16(b, w);
    return b;
}

// Word runs: runs of two or more equal words, literals of the rest.
Bytes Runs(const Words& words)
{
    Bytes b;
    size_t i = 0;
    while (i < words.size()) {
        size_t run = 1;
        while (i + run < words.size() && run < 0x7FFF && words[i + run] == words[i])
            ++run;
        if (run >= 2) {
            AppendU16(b, uint16_t(run));
            AppendU16(b, words[i]);
            i += run;
            continue;
        }
        size_t n = 1;
        while (i + n < words.size() && n < 0x7FFF && words[i + n] != words[i + n - 1])
            ++n;
        AppendU16(b, uint16_t(0x8000 | n));
        for (size_t k = 0; k < n; ++k)
            AppendU16(b, words[i + k]);
        i += n;
    }
    return b;
}

Bytes BoxRecord(const Box& box, const std::function<uint32_t(uint32_t, uint32_t)>& value,
                const Bytes& palette = Palette())
{
    const Words words = BoxWords(box, value);
    return Record(box, box.compressed ? Runs(words) : Plain(words), palette);
}

using sampleframes::Frame;

std::unique_ptr<sampleframes::Opened> Open(const Bytes& file, const std::string& name = "anim.seq")
{
    return sampleframes::Open(file, name);
}

// TV1 of the description: a 16 x 1 box at (0, 0), one literal word and a run of three.
Bytes Tv1Record(uint32_t length = 8)
{
    return Record({.width = 16, .height = 1}, {0x80, 0x01, 0x80, 0x00, 0x00, 0x03, 0x00, 0x00}, Palette(), length);
}

TEST(SeqSamples, EveryFrameExactly) { sampleframes::ExpectEveryFrameExactly("SEQ"); }

TEST(SeqWorkedVectors, OneFrameAnExclusiveOrBoxAndARunWithoutItsWord)
{
    const Bytes tv1 = Sequence({Tv1Record()});
    ASSERT_EQ(tv1.size(), 268u);
    auto one = Open(tv1);
    ASSERT_EQ(one->result.status, OpenStatus::Ok) << one->result.error;
    EXPECT_STREQ(one->picture.classCode, "SEQ");
    EXPECT_EQ(one->picture.image->FrameCount(), 1u);
    EXPECT_EQ(one->picture.image->FrameDelayMs(0), 20u);
    classfixture::ExpectPicture(testsupport::DescToRgb(one->picture.desc), 320, 200,
                                [](uint32_t x, uint32_t y) { return x == 0 && y == 0 ? kRed : kBlack; });

    // TV2: plane 1 of x = 3 and 4 flipped: colour 2.
    const Bytes xorBox = Record({.x = 3, .width = 2, .height = 1, .operation = 1},
                                {0x80, 0x02, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x02, 0x00, 0x00});
    const Bytes tv2 = Sequence({Tv1Record(), xorBox});
    auto two = Open(tv2);
    ASSERT_EQ(two->result.status, OpenStatus::Ok) << two->result.error;
    ASSERT_EQ(two->picture.image->FrameCount(), 2u);
    classfixture::ExpectPicture(Frame(*two, 1), 320, 200, [](uint32_t x, uint32_t y) {
        return y == 0 && x == 0 ? kRed : y == 0 && (x == 3 || x == 4) ? kGreen : kBlack;
    });

    // TV3: L = 6 and the run's value word missing.
    Bytes tv3 = Sequence({Tv1Record(6)});
    tv3.resize(tv3.size() - 2);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoSEQ, tv3, "anim.seq"), "Not a valid SEQ file");
    EXPECT_EQ(Open(tv3)->result.error, "Read failed: Not a valid SEQ file");
}

TEST(SeqRefused, MalformedSequences)
{
    Bytes wrongMagic = Sequence({Tv1Record()});
    wrongMagic[1] = 0xDD;
    Bytes noFrames = Sequence({});
    Bytes claimsMore = Sequence({Tv1Record(), Tv1Record()});
    claimsMore.resize(claimsMore.size() - 136 + 100);  // the second record's header cut
    Bytes countHuge = Sequence({Tv1Record()});
    PutU32be(countHuge.data() + 4, 0x00FFFFFF);
    const Bytes refused[] = {
        wrongMagic,
        noFrames,
        claimsMore,
        countHuge,
        Sequence({Record({.width = 16, .height = 1, .operation = 2}, {0x80, 0x01, 0, 0, 0x00, 0x03, 0, 0})}),
        Sequence({Record({.width = 16, .height = 1, .compressed = 2}, Bytes(8, 0))}),
        Sequence({Record({.x = 320, .width = 16, .height = 1}, {0x00, 0x04, 0, 0})}),
        Sequence({Record({.y = 200, .width = 16, .height = 1}, {0x00, 0x04, 0, 0})}),
        // Uncompressed data two bytes short of the box's 4 * 2 * 3 words.
        Sequence({Record({.width = 17, .height = 3, .compressed = 0}, Bytes(46, 0))}),
        // A run that stops one word short.
        Sequence({Record({.width = 16, .height = 2}, {0x00, 0x07, 0xFF, 0xFF})}),
    };
    for (size_t i = 0; i < std::size(refused); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(classfixture::ReadError(GetImgClassInfoSEQ, refused[i], "anim.seq"), "Not a valid SEQ file");
    }
    EXPECT_EQ(classfixture::Score(GetImgClassInfoSEQ, wrongMagic, ".seq"), 0);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoSEQ, noFrames, ".seq"), 0);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoSEQ, countHuge, ".seq"), 0);
}

TEST(SeqChain, ADamagedLaterRecordLeavesTheLastGoodFrame)
{
    // Frame 1's runs give 7 of the 8 words its box needs.
    const Bytes damaged = Record({.x = 16, .width = 16, .height = 2}, {0x00, 0x07, 0xFF, 0xFF});
    const Bytes file = Sequence({Tv1Record(), damaged, Tv1Record()});
    auto o = Open(file);
    ASSERT_EQ(o->result.status, OpenStatus::Ok) << o->result.error;
    ASSERT_EQ(o->picture.image->FrameCount(), 3u);
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_FALSE(o->picture.image->ShowFrame(&o->picture.desc, 1));
        EXPECT_EQ(o->picture.image->errorText, "Not a valid SEQ file");
        classfixture::ExpectPicture(testsupport::DescToRgb(o->picture.desc), 320, 200,
                                    [](uint32_t x, uint32_t y) { return x == 0 && y == 0 ? kRed : kBlack; });
        // Frame 2 is behind the damage as well.
        EXPECT_FALSE(o->picture.image->ShowFrame(&o->picture.desc, 2));
        EXPECT_EQ(classfixture::Pixel(Frame(*o, 0), 0, 0), kRed);
    }
    EXPECT_FALSE(o->picture.image->ShowFrame(&o->picture.desc, 3));
    EXPECT_EQ(o->picture.image->errorText, "No frame 3 in this SEQ file");
}

TEST(SeqBoxes, ClippedAtTheEdgesEmptyBoxesAndTheLastRecordCut)
{
    // A box from (310, 195) 20 x 10, plain: only its part on the screen lands.
    const Box corner{.x = 310, .y = 195, .width = 20, .height = 10, .compressed = 0};
    // An exclusive-or box at an odd x, compressed.
    const Box odd{.x = 5, .y = 7, .width = 21, .height = 3, .operation = 1};
    const Bytes file = Sequence({BoxRecord(corner, [](uint32_t, uint32_t) { return 1u; }),
                                 BoxRecord(odd, [](uint32_t x, uint32_t) { return x % 2 ? 2u : 0u; }),
                                 Record({.x = 1, .y = 1}, {}, Palette(0x777))},
                                0x0305);
    auto o = Open(file);
    ASSERT_EQ(o->result.status, OpenStatus::Ok) << o->result.error;
    EXPECT_EQ(o->picture.image->FrameDelayMs(0), 60u);  // the low byte is not part of the speed
    const auto inCorner = [](uint32_t x, uint32_t y) { return x >= 310 && y >= 195; };
    classfixture::ExpectPicture(testsupport::DescToRgb(o->picture.desc), 320, 200,
                                [&](uint32_t x, uint32_t y) { return inCorner(x, y) ? kRed : kBlack; });
    const auto inOdd = [](uint32_t x, uint32_t y) { return x >= 5 && x < 26 && y >= 7 && y < 10 && x % 2; };
    classfixture::ExpectPicture(Frame(*o, 1), 320, 200, [&](uint32_t x, uint32_t y) {
        return inCorner(x, y) ? kRed : inOdd(x, y) ? kGreen : kBlack;
    });
    // An empty box changes no pixel; its palette makes colour 0 white.
    const Rgb white{255, 255, 255};
    classfixture::ExpectPicture(Frame(*o, 2), 320, 200, [&](uint32_t x, uint32_t y) {
        return inCorner(x, y) ? kRed : inOdd(x, y) ? kGreen : white;
    });

    // The last record's length may reach past the end of the file when its words are all there.
    const Bytes longer = Sequence({Tv1Record(400)});
    auto cut = Open(longer);
    ASSERT_EQ(cut->result.status, OpenStatus::Ok) << cut->result.error;
    EXPECT_EQ(classfixture::Pixel(testsupport::DescToRgb(cut->picture.desc), 0, 0), kRed);
}

TEST(SeqBoxes, AHugeBoxOfRunsCostsOnlyItsDataAndTheScreen)
{
    // 65535 x 65535 pixels: over a billion words, from 32769 runs of 0xFFFF.
    const uint64_t words = 4ull * 4096 * 65535;
    Bytes data;
    for (uint64_t left = words; left > 0;) {
        const uint16_t n = uint16_t(std::min<uint64_t>(left, 0x7FFF));
        AppendU16(data, n);
        AppendU16(data, 0xFFFF);
        left -= n;
    }
    const Bytes file = Sequence({Record({.x = 2, .y = 3, .width = 65535, .height = 65535}, data)});
    const auto start = std::chrono::steady_clock::now();
    auto o = Open(file);
    ASSERT_EQ(o->result.status, OpenStatus::Ok) << o->result.error;
    classfixture::ExpectPicture(testsupport::DescToRgb(o->picture.desc), 320, 200, [](uint32_t x, uint32_t y) {
        return x >= 2 && y >= 3 ? Rgb{255, 255, 255} : kBlack;
    });
    // Far below the seconds that stepping through every word would take, even under the sanitizers.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // One word fewer is a damaged record.
    const size_t last = data.size() - 4;
    PutU16be(data.data() + last, uint16_t(((data[last] << 8) | data[last + 1]) - 1));
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoSEQ,
                                      Sequence({Record({.x = 2, .y = 3, .width = 65535, .height = 65535}, data)}),
                                      "anim.seq"),
              "Not a valid SEQ file");
}

TEST(SeqPalettes, EachRecordDecidesBetweenStAndSte)
{
    Bytes ste = Palette();
    PutU16be(ste.data() + 2, 0x0F08);  // colour 1: red 15, blue level 1 on an STE
    const Bytes file = Sequence({Tv1Record(), Record({}, {}, ste)});
    auto o = Open(file);
    ASSERT_EQ(o->result.status, OpenStatus::Ok) << o->result.error;
    EXPECT_EQ(classfixture::Pixel(testsupport::DescToRgb(o->picture.desc), 0, 0), kRed);
    EXPECT_EQ(classfixture::Pixel(Frame(*o, 1), 0, 0), (Rgb{255, 0, 17}));
    EXPECT_EQ(o->picture.paletteBits, 9);
}

// A cell: one record whose data is a picture of the box's size in screen layout.
Bytes Cell(uint16_t width, uint16_t height, const std::function<uint32_t(uint32_t, uint32_t)>& value)
{
    const uint32_t padded = (width + 15u) / 16 * 16;
    const Bytes screen = classfixture::ScreenMemory(padded, height, 4, [&](uint32_t x, uint32_t y) {
        return x < width ? value(x, y) : 15u;
    });
    return Record({.width = width, .height = height, .compressed = 0}, screen);
}

TEST(SeqCells, APictureOfTheBoxSize)
{
    const auto value = [](uint32_t x, uint32_t y) { return (x + y) % 3; };
    auto o = Open(Cell(21, 3, value), "brush.cel");
    ASSERT_EQ(o->result.status, OpenStatus::Ok) << o->result.error;
    EXPECT_STREQ(o->picture.classCode, "SEQ");
    EXPECT_EQ(o->picture.image->FrameCount(), 1u);
    EXPECT_EQ(o->picture.image->FrameDelayMs(0), 0u);
    const Rgb colours[3] = {kBlack, kRed, kGreen};
    const auto expected = [&](uint32_t x, uint32_t y) { return colours[value(x, y)]; };
    classfixture::ExpectPicture(testsupport::DescToRgb(o->picture.desc), 21, 3, expected);
    classfixture::ExpectPicture(Frame(*o, 0), 21, 3, expected);

    Bytes cut = Cell(21, 3, value);
    cut.pop_back();
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoSEQ, cut, "brush.cel"), "Not a valid SEQ file");
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoSEQ, Cell(0, 3, value), "brush.cel"), "Not a valid SEQ file");
    // A box far larger than the data is refused before any pixel is allocated.
    Bytes huge = Cell(21, 3, value);
    PutU16be(huge.data() + 58, 0xFFFF);
    PutU16be(huge.data() + 60, 0xFFFF);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoSEQ, huge, "brush.cel"), "Not a valid SEQ file");
    Bytes trailing = Cell(21, 3, value);
    trailing.resize(trailing.size() + 50, 0xEE);
    auto t = Open(trailing, "brush.cel");
    ASSERT_EQ(t->result.status, OpenStatus::Ok) << t->result.error;

    // Four bytes are a mark only under the cell's own extension.
    EXPECT_EQ(classfixture::Score(GetImgClassInfoSEQ, Cell(21, 3, value), ".cel"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoSEQ, Cell(21, 3, value), ".bin"), 0);
    ImgClaim claim;
    ASSERT_TRUE(ClaimLargestPicture(std::span<const uint8_t>(Cell(21, 3, value)), &claim));
    EXPECT_EQ(claim.width, 21u);
    EXPECT_EQ(claim.height, 3u);
}

TEST(SeqRecord, SignatureAndExtensions)
{
    const Bytes file = Sequence({Tv1Record()}, 0x0100, 0xFEDC);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoSEQ, file, ".seq"), 1000);
    EXPECT_EQ(classfixture::Score(GetImgClassInfoSEQ, file, ".SEQ"), 1000);
    const int32_t elsewhere = classfixture::Score(GetImgClassInfoSEQ, file, ".bin");
    EXPECT_GT(elsewhere, 0);
    EXPECT_LT(elsewhere, 1000);
    // The first record's type word is not looked at; its resolution must be low.
    Bytes otherType = file;
    otherType[132] = 0x12;
    EXPECT_EQ(classfixture::Score(GetImgClassInfoSEQ, otherType, ".seq"), 1000);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoSEQ, otherType, "anim.seq"), "");
    Bytes medium = file;
    medium[135] = 1;
    EXPECT_EQ(classfixture::Score(GetImgClassInfoSEQ, medium, ".seq"), 0);
    EXPECT_EQ(classfixture::ReadError(GetImgClassInfoSEQ, medium, "anim.seq"), "Not a valid SEQ file");
}

}  // namespace
