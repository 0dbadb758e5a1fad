#include "app/Thumbnail.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "png/PngWriter.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

void ShownLine(const ImgDesc& desc, uint32_t y, uint8_t* to)
{
    WriteShownPicture(desc, to, 0, y, 1);
}

namespace {

#if defined(__x86_64__)
// Sixteen palette pixels below 16 at a time (SSSE3): a byte shuffle each
// for their red, green and blue from the first 16 entries of `packed`
// (R | G << 8 | B << 16), then three shuffles each to lay them out as
// R, G, B. Returns the pixels done, a multiple of 16 from the start; stops
// at the first block with a larger value.
__attribute__((target("ssse3"))) uint32_t ExpandSmallValues(const uint8_t* index, uint32_t count,
                                                           const uint32_t* packed, uint8_t* to)
{
    alignas(16) uint8_t channels[3][16];
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 3; ++c)
            channels[c][i] = uint8_t(packed[i] >> (8 * c));
    // layout[part][channel]: which pixel of the sixteen each byte of the
    // part's sixteen output bytes takes from that channel (0x80: none).
    static const auto layout = [] {
        std::array<std::array<std::array<uint8_t, 16>, 3>, 3> l{};
        for (int part = 0; part < 3; ++part)
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 16; ++k) {
                    const int at = part * 16 + k;
                    l[part][c][k] = at % 3 == c ? uint8_t(at / 3) : 0x80;
                }
        return l;
    }();
    const __m128i tables[3] = {_mm_load_si128(reinterpret_cast<const __m128i*>(channels[0])),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(channels[1])),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(channels[2]))};
    __m128i masks[3][3];
    for (int part = 0; part < 3; ++part)
        for (int c = 0; c < 3; ++c)
            masks[part][c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(layout[part][c].data()));
    const __m128i high = _mm_set1_epi8(char(0xF0));
    uint32_t x = 0;
    for (; x + 16 <= count; x += 16, to += 48) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + x));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(values, high), _mm_setzero_si128())) != 0xFFFF)
            break;
        const __m128i r = _mm_shuffle_epi8(tables[0], values), g = _mm_shuffle_epi8(tables[1], values),
                      b = _mm_shuffle_epi8(tables[2], values);
        for (int part = 0; part < 3; ++part)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 16 * part),
                             _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, masks[part][0]),
                                                       _mm_shuffle_epi8(g, masks[part][1])),
                                          _mm_shuffle_epi8(b, masks[part][2])));
    }
    return x;
}
#endif

}  // namespace

void WriteShownPicture(const ImgDesc& desc, uint8_t* rgb, size_t stride, uint32_t firstLine, uint32_t lines)
{
    const uint32_t width = desc.width;
    if (width == 0)
        return;
    // Each pixel is stored as four bytes, the fourth overwritten by the next
    // pixel (the last pixel of a line as three), or four palette pixels as
    // three words: the palette entries, and B, G, R of true colour, are
    // turned into R, G, B once.
    uint32_t packed[256];
#if defined(__x86_64__)
    const bool haveShuffle = __builtin_cpu_supports("ssse3");
#endif
    if (desc.indexedPixels)
        for (uint32_t i = 0; i < 256; ++i) {
            const uint32_t c = desc.palette[i];
            packed[i] = (c >> 16 & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16;
        }
    for (uint32_t line = 0; line < lines; ++line) {
        const uint32_t y = firstLine + line;
        uint8_t* to = rgb + size_t(line) * stride;
        // The published buffers hold the bottom line first.
        const size_t from = size_t(desc.height - 1 - y) * width;
        uint32_t last = 0;
        if (desc.indexedPixels) {
            const uint8_t* index = desc.indexedPixels + from;
            uint32_t x = 0;
#if defined(__x86_64__)
            // Pictures of up to 16 colours, the most common, a byte shuffle
            // at a time where the processor has one; the last pixel of a
            // line is left to the loops below.
            if (haveShuffle && width > 16) {
                x = ExpandSmallValues(index, width - 1, packed, to);
                to += size_t(x) * 3;
            }
#endif
            // Four pixels as three words: a third of the stores, none overlapping.
            for (; x + 4 < width; x += 4, to += 12) {
                const uint32_t a = packed[index[x]], b = packed[index[x + 1]], c = packed[index[x + 2]],
                               d = packed[index[x + 3]];
                const uint32_t w0 = a | b << 24, w1 = b >> 8 | c << 16, w2 = c >> 16 | d << 8;
                std::memcpy(to, &w0, 4);
                std::memcpy(to + 4, &w1, 4);
                std::memcpy(to + 8, &w2, 4);
            }
            for (; x + 1 < width; ++x, to += 3)
                std::memcpy(to, &packed[index[x]], 4);
            last = packed[index[width - 1]];
        } else {
            const uint8_t* bgr = desc.rgbPixels + from * 3;
            for (uint32_t x = 0; x + 1 < width; ++x, to += 3, bgr += 3) {
                const uint32_t v = uint32_t(bgr[2]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[0]) << 16;
                std::memcpy(to, &v, 4);
            }
            last = uint32_t(bgr[2]) | uint32_t(bgr[1]) << 8 | uint32_t(bgr[0]) << 16;
        }
        to[0] = uint8_t(last);
        to[1] = uint8_t(last >> 8);
        to[2] = uint8_t(last >> 16);
    }
}

RgbPicture ShownPicture(const ImgDesc& desc)
{
    RgbPicture out;
    if (desc.width == 0 || desc.height == 0 || (desc.indexedPixels ? !desc.palette : !desc.rgbPixels))
        return out;
    out.width = desc.width;
    out.height = desc.height;
    out.rgb.resize(size_t(desc.width) * desc.height * 3);
    WriteShownPicture(desc, out.rgb.data(), size_t(desc.width) * 3, 0, desc.height);
    return out;
}

void ThumbnailSize(uint32_t width, uint32_t height, int32_t aspectX, int32_t aspectY, uint32_t size,
                   uint32_t* outWidth, uint32_t* outHeight)
{
    const double shownWidth = double(width) * std::max(aspectX, 1);
    const double shownHeight = double(height) * std::max(aspectY, 1);
    const double scale = double(size) / std::max({shownWidth, shownHeight, 1.0});
    *outWidth = std::max<uint32_t>(1, uint32_t(std::lround(shownWidth * scale)));
    *outHeight = std::max<uint32_t>(1, uint32_t(std::lround(shownHeight * scale)));
}

namespace {

struct Tap {
    uint32_t source;
    double weight;
};

// For each of `out` positions along one side of `in` pixels: the source
// pixels and their weights (summing to 1).
std::vector<std::vector<Tap>> Taps(uint32_t in, uint32_t out)
{
    std::vector<std::vector<Tap>> taps(out);
    const double step = double(in) / out;
    for (uint32_t i = 0; i < out; ++i) {
        if (out >= in) {
            const uint32_t s = std::min(in - 1, uint32_t((i + 0.5) * step));
            taps[i].push_back({s, 1.0});
            continue;
        }
        const double begin = i * step, end = (i + 1) * step;
        for (uint32_t s = uint32_t(begin); s < in && s < end; ++s) {
            const double covered = std::min(end, s + 1.0) - std::max(begin, double(s));
            if (covered > 0)
                taps[i].push_back({s, covered / step});
        }
    }
    return taps;
}

}  // namespace

namespace {

// lround for a value that is not negative, without the library call: the
// truncation of such a value is its floor, and the difference from it exact.
inline long RoundedLevel(double v)
{
    long n = long(v);
    if (v - double(n) >= 0.5)
        ++n;
    return n;
}

// Resamples a width x height picture whose line y (top first) `line` writes
// as R, G, B bytes into its argument; one line of the picture is held at a
// time, so a large picture costs only the thumbnail's storage.
template <typename Line>
RgbPicture Resample(uint32_t width, uint32_t height, uint32_t outWidth, uint32_t outHeight, Line line)
{
    RgbPicture out;
    if (width == 0 || height == 0 || outWidth == 0 || outHeight == 0)
        return out;
    out.width = outWidth;
    out.height = outHeight;
    out.rgb.resize(size_t(outWidth) * outHeight * 3);
    // Across first, then down: each source pixel is visited once per pass.
    // The lines scaled across are kept in a ring of as many as one thumbnail
    // line reaches over; the taps of the thumbnail's lines only move down.
    const auto across = Taps(width, outWidth);
    const auto down = Taps(height, outHeight);
    // The across taps one after the other, with each source offset in bytes.
    struct FlatTap {
        size_t offset;
        double weight;
    };
    std::vector<FlatTap> flat;
    std::vector<size_t> firstTap(size_t(outWidth) + 1, 0);
    for (uint32_t x = 0; x < outWidth; ++x) {
        for (const Tap& t : across[x])
            flat.push_back({size_t(t.source) * 3, t.weight});
        firstTap[x + 1] = flat.size();
    }
    size_t ring = 1;
    for (const auto& taps : down)
        ring = std::max<size_t>(ring, taps.back().source - taps.front().source + 1);
    const size_t rowValues = size_t(outWidth) * 3;
    std::vector<double> rows(ring * rowValues);
    std::vector<uint8_t> source(size_t(width) * 3);
    std::vector<double> levels(source.size());  // the source line as doubles, converted once
    uint32_t made = 0;  // source lines scaled across so far
    struct RowTap {
        const double* row;
        double weight;
    };
    std::vector<RowTap> rowTaps;
    for (uint32_t y = 0; y < outHeight; ++y) {
        for (; made <= down[y].back().source; ++made) {
            line(made, source.data());
            double* row = rows.data() + (made % ring) * rowValues;
            for (size_t i = 0; i < source.size(); ++i)
                levels[i] = source[i];
            for (uint32_t x = 0; x < outWidth; ++x) {
                double r = 0, g = 0, b = 0;
                for (size_t k = firstTap[x]; k < firstTap[x + 1]; ++k) {
                    const double* p = levels.data() + flat[k].offset;
                    const double w = flat[k].weight;
                    r += w * p[0];
                    g += w * p[1];
                    b += w * p[2];
                }
                row[size_t(x) * 3] = r;
                row[size_t(x) * 3 + 1] = g;
                row[size_t(x) * 3 + 2] = b;
            }
        }
        rowTaps.clear();
        for (const Tap& t : down[y])
            rowTaps.push_back({rows.data() + (t.source % ring) * rowValues, t.weight});
        for (uint32_t x = 0; x < outWidth; ++x) {
            double sum[3] = {0, 0, 0};
            for (const RowTap& t : rowTaps) {
                const double* p = t.row + size_t(x) * 3;
                for (int c = 0; c < 3; ++c)
                    sum[c] += t.weight * p[c];
            }
            uint8_t* to = out.rgb.data() + (size_t(y) * outWidth + x) * 3;
            for (int c = 0; c < 3; ++c)
                to[c] = uint8_t(std::clamp(RoundedLevel(sum[c]), 0L, 255L));
        }
    }
    return out;
}

}  // namespace

RgbPicture ScalePicture(const RgbPicture& picture, uint32_t outWidth, uint32_t outHeight)
{
    const size_t line = size_t(picture.width) * 3;
    return Resample(picture.width, picture.height, outWidth, outHeight, [&](uint32_t y, uint8_t* to) {
        std::copy_n(picture.rgb.data() + size_t(y) * line, line, to);
    });
}

RgbPicture ScaleShownPicture(const ImgDesc& desc, uint32_t outWidth, uint32_t outHeight)
{
    if (desc.width == 0 || desc.height == 0 || (desc.indexedPixels ? !desc.palette : !desc.rgbPixels))
        return {};
    return Resample(desc.width, desc.height, outWidth, outHeight, [&](uint32_t y, uint8_t* to) {
        ShownLine(desc, y, to);
    });
}

std::string WriteRgbPng(const RgbPicture& picture, AtomicFile& file)
{
    // The writer takes the published form: B, G, R, bottom line first.
    std::vector<uint8_t> bgr(picture.rgb.size());
    const size_t line = size_t(picture.width) * 3;
    for (uint32_t y = 0; y < picture.height; ++y) {
        const uint8_t* from = picture.rgb.data() + size_t(y) * line;
        uint8_t* to = bgr.data() + size_t(picture.height - 1 - y) * line;
        for (size_t i = 0; i < line; i += 3) {
            to[i] = from[i + 2];
            to[i + 1] = from[i + 1];
            to[i + 2] = from[i];
        }
    }
    ImgDesc desc;
    desc.rgbPixels = bgr.data();
    desc.width = picture.width;
    desc.height = picture.height;
    // A thumbnail is written for every file a file manager shows: the fast
    // compressor, not the standard one that Save as uses.
    PngOptions options;
    options.fast = true;
    if (const Status status = PngWriter(desc, options).WriteTo(file); !status.ok())
        return status.text().empty() ? "Write failed" : status.text();
    return "";
}
