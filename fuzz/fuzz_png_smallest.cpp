// Writes small pictures made from arbitrary bytes as PNG files in the
// standard and in the smallest mode, reads both back with a reader of its own
// (zlib for the stream) and checks that they show the same pixels. The
// smallest mode rewrites the image data in other forms (reduced and reordered
// palettes, wider indexes, greyscale levels, line filters), so this checks
// each form's bookkeeping as much as the sanitizers check its memory use.
// Input: a mode byte (bit 0: true colour; bits 1-2: resolution type; bit 3:
// a 2:1 pixel aspect), width - 1, height - 1, palette size - 1, the palette's
// red, green and blue bytes, then pixel bytes, repeated to fill the picture.
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/ImgDesc.h"
#include "png/PngWriter.h"

namespace {

std::filesystem::path g_dir;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

int Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The pixels of a PNG file as red, green, blue bytes, top line first; empty
// when the file is not one this writer can have written.
std::vector<uint8_t> ReadPng(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    uint32_t width = 0, height = 0, depth = 0, type = 0;
    std::vector<uint8_t> palette, stream;
    for (size_t at = 8; at + 12 <= f.size();) {
        const uint32_t len = U32(&f[at]);
        if (len > f.size() - at - 12)
            return {};
        const std::string name(f.begin() + long(at) + 4, f.begin() + long(at) + 8);
        const uint8_t* body = &f[at + 8];
        if (name == "IHDR" && len == 13) {
            width = U32(body);
            height = U32(body + 4);
            depth = body[8];
            type = body[9];
            if (body[12] != 0)
                return {};  // interlaced: never written
        } else if (name == "PLTE") {
            palette.assign(body, body + len);
        } else if (name == "IDAT") {
            stream.insert(stream.end(), body, body + len);
        }
        at += 12 + size_t(len);
    }
    const uint32_t channels = type == 2 ? 3 : 1;
    if (width == 0 || height == 0 || (type != 0 && type != 2 && type != 3))
        return {};
    const size_t rowBytes = (size_t(width) * channels * depth + 7) / 8;
    std::vector<uint8_t> raw(height * (rowBytes + 1) + 1);
    uLongf rawSize = uLongf(raw.size());
    if (uncompress(raw.data(), &rawSize, stream.data(), uLong(stream.size())) != Z_OK ||
        rawSize != height * (rowBytes + 1))
        return {};
    const size_t bpp = std::max<size_t>(1, channels * depth / 8);
    std::vector<uint8_t> previous(rowBytes, 0), rgb;
    rgb.reserve(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* line = &raw[y * (rowBytes + 1)];
        const uint8_t filter = line[0];
        uint8_t* cur = line + 1;
        for (size_t x = 0; x < rowBytes; ++x) {
            const int a = x >= bpp ? cur[x - bpp] : 0, b = previous[x], c = x >= bpp ? previous[x - bpp] : 0;
            const int predicted = filter == 0   ? 0
                                  : filter == 1 ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? Paeth(a, b, c)
                                                : -1;
            if (predicted < 0)
                return {};
            cur[x] = uint8_t(cur[x] + predicted);
        }
        previous.assign(cur, cur + rowBytes);
        for (uint32_t x = 0; x < width; ++x) {
            if (type == 2) {
                rgb.insert(rgb.end(), cur + 3 * x, cur + 3 * x + 3);
                continue;
            }
            const size_t bit = size_t(x) * depth;
            const uint32_t v = (cur[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            if (type == 3) {
                if (3 * v + 3 > palette.size())
                    return {};
                rgb.insert(rgb.end(), &palette[3 * v], &palette[3 * v] + 3);
            } else {
                const uint8_t level = uint8_t(v * 255 / ((1u << depth) - 1));
                rgb.insert(rgb.end(), {level, level, level});
            }
        }
    }
    return rgb;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char pattern[] = "/tmp/quorrel-fuzz-png-XXXXXX";
    if (const char* d = mkdtemp(pattern))
        g_dir = d;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const bool trueColour = data[0] & 1;
    const uint32_t width = data[1] % 96 + 1, height = data[2] % 48 + 1, entries = uint32_t(data[3]) + 1;
    size_t at = 4;
    uint32_t palette[256] = {};
    if (!trueColour)
        for (uint32_t i = 0; i < entries; ++i, at += 3)
            if (at + 3 <= size)
                palette[i] = uint32_t(data[at]) << 16 | uint32_t(data[at + 1]) << 8 | data[at + 2];
    if (at >= size)
        return 0;
    const size_t pixels = size_t(width) * height;
    std::vector<uint8_t> indexed, rgb;
    uint32_t maxIndex = 0;
    if (trueColour) {
        rgb.resize(pixels * 3);
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = data[at + i % (size - at)];
    } else {
        indexed.resize(pixels);
        for (size_t i = 0; i < pixels; ++i) {
            indexed[i] = uint8_t(data[at + i % (size - at)] % entries);
            maxIndex = std::max<uint32_t>(maxIndex, indexed[i]);
        }
    }

    std::vector<uint8_t> shown[2];
    for (const bool smallest : {false, true}) {
        ImgDesc desc;
        desc.width = width;
        desc.height = height;
        desc.resolutionType = uint8_t((data[0] >> 1) & 3);
        if (data[0] & 8)
            desc.aspectX = 2;
        if (trueColour) {
            desc.rgbPixels = rgb.data();
        } else {
            desc.indexedPixels = indexed.data();
            desc.palette = palette;
            desc.paletteSize = entries;
            desc.maxIndex = maxIndex;
        }
        desc.fileName = g_dir / (smallest ? "smallest.png" : "standard.png");
        if (!PngWriter(desc, PngOptions{smallest}).Write().ok())
            std::abort();
        shown[smallest] = ReadPng(desc.fileName);
        if (shown[smallest].size() != pixels * 3)
            std::abort();
    }
    if (shown[0] != shown[1])
        std::abort();
    return 0;
}
