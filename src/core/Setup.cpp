// The common end of most readers: Atari screen memory and palette words, or
// 16-bit high-colour pixels, become the published picture. Also the guess of
// the screen resolution and the built-in palettes for pictures without one.
#include <cstring>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"

// A palette word written as three hexadecimal digits red, green, blue, as big-endian bytes.
#define PALETTE_WORD(rgb) uint8_t(0x##rgb >> 8), uint8_t(0x##rgb & 0xFF)
#define PALETTE_2(a, b) PALETTE_WORD(a), PALETTE_WORD(b)
#define PALETTE_4(a, b, c, d) PALETTE_2(a, b), PALETTE_2(c, d)
#define PALETTE_16(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p) \
    PALETTE_4(a, b, c, d), PALETTE_4(e, f, g, h), PALETTE_4(i, j, k, l), PALETTE_4(m, n, o, p)

// The words use the STE nibble order, so the greys of palettes 2 and 3 run
// through all 16 STE levels.
const uint8_t RawPalettes16[9][32] = {
    {PALETTE_16(FFF, F00, 0F0, FF0, 00F, F0F, 0FF, 555, AAA, 500, 050, 550, 005, 505, 055, 000)},
    {PALETTE_16(000, 055, F05, 505, 550, 050, 500, AAA, 555, 0FF, F0F, 00F, FF0, 0F0, F00, FFF)},
    {PALETTE_16(FFF, 777, EEE, 666, DDD, 555, CCC, 444, BBB, 333, AAA, 222, 999, 111, 888, 000)},
    {PALETTE_16(000, 888, 111, 999, 222, AAA, 333, BBB, 444, CCC, 555, DDD, 666, EEE, 777, FFF)},
    {PALETTE_16(000, 100, 200, 300, C00, D00, E00, F00, F30, FC0, FD0, FE0, FF0, FFC, FFE, FFF)},
    {PALETTE_16(000, 101, 111, 212, 222, 323, 333, C3C, CCC, DCD, DDD, EDD, EEE, EEF, FEF, FFF)},
    {PALETTE_16(000, 001, 002, 003, 00C, 00D, 00E, 00F, 03F, 0CF, 0DF, 0EF, 0FF, DFF, EFF, FFF)},
    {PALETTE_16(000, 100, 200, 300, C00, D00, E00, F00, F03, F0C, F0D, F0E, F0F, F2F, F3F, FCF)},
    {PALETTE_16(000, FFF, C21, D32, E00, 030, 0D0, 0F0, FF0, DDE, C3C, 323, 212, 003, 310, FFF)},
};

const uint8_t RawPalettes4[5][8] = {
    {PALETTE_4(FFF, F00, 0F0, 000)}, {PALETTE_4(000, 0F0, F00, FFF)}, {PALETTE_4(FFF, 555, AAA, 000)},
    {PALETTE_4(000, AAA, 555, FFF)}, {PALETTE_4(000, F11, 3F3, FFF)},
};

const uint8_t RawPalettes2[2][4] = {
    {PALETTE_2(FFF, 000)},  // white, black
    {PALETTE_2(000, FFF)},  // black, white
};

#undef PALETTE_16
#undef PALETTE_4
#undef PALETTE_2
#undef PALETTE_WORD

namespace {

constexpr uint32_t kGuessBufferSize = 256004;
// The screen the resolution is guessed from: 32000 bytes in every resolution.
constexpr size_t kGuessScreenBytes = 32000;

// Lines of Atari screen memory are whole groups of 16 pixels.
uint64_t LineWidth(uint32_t width) { return (uint64_t(width) + 15) / 16 * 16; }

// Palette entries of the three standard resolutions.
constexpr uint32_t kResolutionColours[3] = {16, 4, 2};

// Share of pixels equal to the pixel k columns to their right, in percent (at least one pixel).
double RepetitionShare(const uint8_t* p, uint32_t w, uint32_t h, uint32_t k)
{
    uint64_t count = 0;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* line = p + size_t(y) * w;
        for (uint32_t x = 0; x + k < w; ++x)
            count += line[x] == line[x + k];
    }
    if (count == 0)
        count = 1;
    return double(count) * 100.0 / (double(w - k) * h);
}

}  // namespace

int GuessAtariResolution(uint8_t* work, const uint8_t* planar)
{
    static const uint32_t screenWidth[3] = {320, 640, 640};
    static const uint32_t screenHeight[3] = {200, 200, 400};
    static const uint32_t screenPlanes[3] = {4, 2, 1};

    double r1[3], r2[3], t1[3];
    double best1 = -1, best2 = -1, best3 = -1;
    int res1 = 0, res2 = 0, res3 = 0;

    for (int cand = 0; cand < 3; ++cand) {
        const uint32_t w = screenWidth[cand], h = screenHeight[cand];
        PlanarToChunky(planar, work, w, h, 0, screenPlanes[cand]);

        // Real pictures repeat at some distance; noise of the wrong resolution does not.
        double s[4];
        int n = 0;
        for (uint32_t d : {20u, 40u}) {
            const uint32_t b = w / d;
            for (uint32_t k : {b, 2 * b})
                s[n++] = RepetitionShare(work, w, h, k);
        }
        r1[cand] = s[0] / s[1];
        r2[cand] = s[2] / s[3];
        if (r1[cand] + r2[cand] > best1) {
            best1 = r1[cand] + r2[cand];
            res1 = cand;
        }

        // Reshape to 4-bit values so that every candidate compares like with like.
        uint32_t rw = w, rh = h;
        if (cand == 1) {
            for (size_t i = 0; i < size_t(w) * h / 2; ++i)
                work[i] = uint8_t(work[2 * i] + 4 * work[2 * i + 1]);
            rw = 320;
        } else if (cand == 2) {
            for (size_t i = 0; i < size_t(w) * h / 4; ++i)
                work[i] = uint8_t(work[4 * i] + 2 * work[4 * i + 1] + 4 * work[4 * i + 2] + 8 * work[4 * i + 3]);
            rw = 160;
        }

        uint64_t differ = 0, vertical = 0, horizontal = 0;
        const uint32_t half = rw / 2;
        for (uint32_t y = 0; y < rh; ++y) {
            const uint8_t* line = work + size_t(y) * rw;
            for (uint32_t x = 0; x < half; ++x)
                differ += line[x] != line[x + half];
            for (uint32_t x = 0; x + 1 < rw; ++x)
                horizontal += line[x] == line[x + 1];
            if (y + 1 < rh)
                for (uint32_t x = 0; x < rw; ++x)
                    vertical += line[x] == line[x + rw];
        }
        const double m = double(differ) * 100.0 / (double(rh) * half);
        if (m > best2) {
            best2 = m;
            res2 = cand;
        }
        t1[cand] = double(horizontal) * 100.0 / (double(rw - 1) * rh);
        const double pairs = double(rh - 1) * rw + double(rw - 1) * rh;
        const double combined = double(vertical + horizontal) * 100.0 / pairs;
        if (combined > best3) {
            best3 = combined;
            res3 = cand;
        }
    }

    if (res2 == 2)
        return 2;
    if (t1[2] / t1[0] >= 1.25 && t1[2] / t1[1] >= 1.25)
        return 2;
    if (res1 == res3)
        return res1;
    const double a = r1[res1] / r1[res3];
    const double b = r2[res1] / r2[res3];
    if (a > 0.9 && a < 1.1 && b > 0.9 && b < 1.1)
        return res3;
    return res1;
}

Status Img::AllocateAtariPicture(const AtariPictureOptions& options)
{
    // Without a screen there is nothing to guess from; prepare a low-resolution buffer.
    resolutionType =
        options.resolution == AtariResolution::Guess ? 0 : static_cast<uint8_t>(options.resolution);
    bitsPerPixel = 8;
    width = options.width ? options.width : (resolutionType == 0 ? 320 : 640);
    height = options.height ? options.height : (resolutionType == 0 ? 200 : 400);
    const uint64_t size = LineWidth(width) * height;
    if (size > 0xFFFFFFFFull - 4)
        return Fail("Not a valid %s file", typeName);
    return AllocatePixels(uint32_t(size));
}

Status Img::ConvertAtariScreen(ByteReader screen, const AtariPictureOptions& options, bool* bottomUp)
{
    const bool mayFlip = bottomUp && *bottomUp;
    if (bottomUp)
        *bottomUp = false;
    AtariPictureOptions layout = options;
    if (options.resolution == AtariResolution::Guess) {
        if (!screen.has(0, kGuessScreenBytes))
            return Fail("Not a valid %s file", typeName);
        ByteBuffer work = AllocateBytes(kGuessBufferSize);
        if (!work)
            return Fail("Could not allocate buffer of size %u", kGuessBufferSize);
        layout.resolution = AtariResolution(GuessAtariResolution(work.get(), screen.data()));
    }
    TRY(AllocateAtariPicture(layout));

    // Only the three screen resolutions have a plane count.
    if (resolutionType > 2)
        return Fail("Not a valid %s file", typeName);
    const uint32_t lineWidth = uint32_t(LineWidth(width));
    const uint32_t planes = 1u << (2 - resolutionType);
    const int doubleLines = options.lines == LineDoubling::DoubleMediumLines;
    // What PlanarToChunky reads: a group of 16 pixels is one word per plane,
    // and doubled lines are read once.
    uint64_t groups = uint64_t(lineWidth) * height / 16;
    if (planes == 2 && doubleLines)
        groups /= 2;
    if (!screen.has(0, size_t(groups * 2 * planes)))
        return Fail("Not a valid %s file", typeName);
    if (mayFlip && lineWidth == width && !(planes == 2 && doubleLines) && height > 1) {
        // Each line straight to its published place: no flip afterwards.
        const size_t lineBytes = size_t(lineWidth) / 16 * 2 * planes;
        for (uint32_t y = 0; y < height; ++y)
            PlanarToChunky(screen.data() + y * lineBytes, indexedPixels.get() + size_t(height - 1 - y) * lineWidth,
                           lineWidth, 1, 0, planes);
        *bottomUp = true;
        return Status::Ok();
    }
    PlanarToChunky(screen.data(), indexedPixels.get(), lineWidth, height, doubleLines, planes);
    if (lineWidth != width)
        CompactRows(indexedPixels.get(), lineWidth, width, height);
    return Status::Ok();
}

Status Img::SetupAtariPicture(ImgDesc* desc, ByteReader screen, ByteReader paletteWords,
                              const AtariPictureOptions& options)
{
    bool bottomUp = true;
    TRY(ConvertAtariScreen(screen, options, &bottomUp));

    filePaletteSize = kResolutionColours[resolutionType];
    const bool guessed = options.resolution == AtariResolution::Guess;
    const uint8_t* words = paletteWords.data();
    if (guessed && resolutionType != 0) {
        if (ImgPaletteState* state = desc->paletteState ? desc->paletteState : paletteState)
            state->rawPaletteIndex = 0;
        words = resolutionType == 1 ? RawPalettes4[0] : RawPalettes2[0];
    } else if (!paletteWords.has(0, 2 * size_t(filePaletteSize))) {
        return Fail("Not a valid %s file", typeName);
    }
    DetectPaletteDepth(words, filePaletteSize);
    bitsPerPixel = paletteBits;
    if (resolutionType == 2 && !guessed) {
        // High resolution is always black and white: colour 1 is white exactly
        // when the file's colour 1 is white.
        const uint16_t colour1 = uint16_t((words[2] << 8) | words[3]);
        words = (colour1 & 0x0777) == 0x0777 ? RawPalettes2[1] : RawPalettes2[0];
    }
    DecodeAtariPalette(words, palette, filePaletteSize);

    // The pixels are converted and the palette decoded: the file is no longer needed.
    fileData.reset();
    cursor = nullptr;
    if (!bottomUp)
        TRY(FlipVertical(-1));
    hasPalette = 1;
    Publish(desc, nullptr);
    return Status::Ok();
}

Status Img::SetupHighColour(ImgDesc* desc, ByteReader pixelBytes, const HighColourOptions& options)
{
    width = options.width;
    height = options.height;
    TRY(CheckDimensions());
    paletteBits = 16;
    bitsPerPixel = 16;

    // The header's width and height must not reach past the pixel data.
    const uint64_t pixels = uint64_t(width) * height;
    if (pixels > 0xFFFFFFFFull / 2 || !pixelBytes.has(0, size_t(pixels * 2)) || 3 * pixels > 0xFFFFFFFFull - 4)
        return Fail("Not a valid %s file", typeName);
    TRY(AllocatePixels(uint32_t(3 * pixels)));

    uint8_t* out = rgbPixels.get();
    for (uint64_t i = 0; i < pixels; ++i) {
        const uint16_t w = pixelBytes.u16be(2 * size_t(i));
        *out++ = LevelTable5[w & 31];
        *out++ = LevelTable6[(w >> 5) & 63];
        *out++ = LevelTable5[w >> 11];
    }
    return PublishTrueColour(desc, nullptr);
}

void Img::NextRawPalette(ImgPaletteState* state, uint8_t resolution)
{
    uint32_t n;
    if (paletteSize == 2 || paletteSize == 4 || paletteSize == 16)
        n = uint32_t(paletteSize);
    else if (resolution > 2)
        return;
    else
        n = kResolutionColours[resolution];
    if (!state)
        return;

    const int32_t last = n == 16 ? 8 : n == 4 ? 4 : 1;
    int64_t next = int64_t(state->rawPaletteIndex) + 1;
    if (next < 0 || next > last)
        next = 0;
    const int32_t index = int32_t(next);
    state->rawPaletteIndex = index;

    const uint8_t* words = n == 16 ? RawPalettes16[index] : n == 4 ? RawPalettes4[index] : RawPalettes2[index];
    // Decode no more entries than the built-in palette has.
    const uint32_t count = paletteSize <= 0 ? 0 : uint32_t(paletteSize) < n ? uint32_t(paletteSize) : n;
    DecodeAtariPalette(words, palette, count);
}
