/*
 * Reads GIF data back through giflib in two ways. ReadGif slurps a whole file, then walks its
 * images in order and paints them onto one running canvas; each GifFrame gets a copy, so its
 * picture depends on the frames before it. DecodeGifCodes wraps a bare code stream in a minimal
 * GIF in memory and lets giflib decode that through ReadFromMemory. Both report failure as nullopt
 * with a message in *error, which must point to a string.
 */
#include "support/GifReader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace testsupport {

std::optional<Gif> ReadGif(const std::filesystem::path& path, std::string* error)
{
    int code = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &code);
    if (!gif) {
        *error = std::string("giflib cannot open: ") + GifErrorString(code);
        return std::nullopt;
    }
    // Failures after opening go through here, so that the giflib handle is closed. The message is
    // a finished string by then and no longer needs gif->Error.
    auto fail = [&](const std::string& why) -> std::optional<Gif> {
        *error = why;
        DGifCloseFile(gif, &code);
        return std::nullopt;
    };
    if (DGifSlurp(gif) != GIF_OK)
        return fail(std::string("giflib cannot read: ") + GifErrorString(gif->Error));
    if (!gif->SColorMap)
        return fail("no global colour table");
    Gif out;
    out.width = uint32_t(gif->SWidth);
    out.height = uint32_t(gif->SHeight);
    out.colours = uint32_t(gif->SColorMap->ColorCount);
    const ColorMapObject* map = gif->SColorMap;
    // The canvas starts black, and that is what shows through transparent pixels of the first
    // frame.
    RgbImage canvas{out.width, out.height, std::vector<uint8_t>(size_t(out.width) * out.height * 3)};
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        for (int e = 0; e + 1 < image.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = image.ExtensionBlocks[e];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
                // The block after the application name holds 1, then the count with its low byte
                // first: 1, 0x2C, 0x01 gives 300.
                const ExtensionBlock& d = image.ExtensionBlocks[e + 1];
                if (d.ByteCount >= 3 && d.Bytes[0] == 1)
                    out.loops = d.Bytes[1] | d.Bytes[2] << 8;
            }
        }
        GraphicsControlBlock gcb{};
        // Index 0 can be a real transparent colour, so a frame without a control block gets -1,
        // which no raster value equals.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        GifFrame frame;
        frame.delayCs = uint32_t(gcb.DelayTime);
        frame.transparent = gcb.TransparentColor;
        frame.disposal = gcb.DisposalMode;
        const GifImageDesc& d = image.ImageDesc;
        frame.x = uint32_t(d.Left);
        frame.y = uint32_t(d.Top);
        frame.width = uint32_t(d.Width);
        frame.height = uint32_t(d.Height);
        if (d.Left + d.Width > gif->SWidth || d.Top + d.Height > gif->SHeight)
            return fail("frame outside the canvas");
        if (d.ColorMap || d.Interlace)
            return fail("unexpected local table or interlace");
        const RgbImage before = canvas;
        for (uint32_t y = 0; y < frame.height; ++y)
            for (uint32_t x = 0; x < frame.width; ++x) {
                const int v = image.RasterBits[size_t(y) * frame.width + x];
                if (v == frame.transparent)
                    continue;
                if (v >= map->ColorCount)
                    return fail("index past the colour table");
                // On a canvas 10 pixels wide, pixel (0, 0) of a frame at x 2, y 1 goes to byte (1
                // * 10 + 2) * 3 = 36.
                uint8_t* px = canvas.rgb.data() + (size_t(frame.y + y) * out.width + frame.x + x) * 3;
                px[0] = map->Colors[v].Red;
                px[1] = map->Colors[v].Green;
                px[2] = map->Colors[v].Blue;
            }
        frame.canvas = canvas;
        out.frames.push_back(std::move(frame));
        // Disposal comes after the frame's canvas is stored, so it changes only what the next
        // frame is painted on.
        if (gcb.DisposalMode == DISPOSE_PREVIOUS)
            canvas = before;
        else if (gcb.DisposalMode == DISPOSE_BACKGROUND)
            return fail("unexpected dispose to background");
    }
    DGifCloseFile(gif, &code);
    return out;
}

namespace {

struct Source {
    const std::vector<uint8_t>* bytes;
    size_t at = 0;
};

// Hands giflib at most what is left in the buffer; a return below n tells it that the data has
// ended.
int ReadFromMemory(GifFileType* gif, GifByteType* to, int n)
{
    auto* s = static_cast<Source*>(gif->UserData);
    const size_t k = std::min(size_t(n), s->bytes->size() - s->at);
    std::memcpy(to, s->bytes->data() + s->at, k);
    s->at += k;
    return int(k);
}

}  // namespace

std::optional<std::vector<uint8_t>> DecodeGifCodes(uint32_t minCodeSize, const std::vector<uint8_t>& codes,
                                                   uint32_t count, std::string* error)
{
    // A one-frame GIF of count x 1 pixels around the code stream.
    if (count == 0 || count > 0xFFFF) {
        *error = "1 to 65535 indexes only";
        return std::nullopt;
    }
    std::vector<uint8_t> file = {'G', 'I', 'F', '8', '9', 'a'};
    auto u16 = [&](uint32_t v) {
        file.push_back(uint8_t(v));
        file.push_back(uint8_t(v >> 8));
    };
    u16(count);
    u16(1);
    // The low three bits hold the table's bit depth less one, so 1 to 8 fits. A minCodeSize of 4
    // gives 0x83 and 16 grey entries.
    file.insert(file.end(), {uint8_t(0x80 | (minCodeSize - 1)), 0, 0});
    for (uint32_t i = 0; i < (1u << minCodeSize); ++i)
        file.insert(file.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    file.push_back(0x2C);
    u16(0);
    u16(0);
    u16(count);
    u16(1);
    file.push_back(0);
    file.push_back(uint8_t(minCodeSize));
    // A sub-block's length is one byte: 600 bytes of codes become blocks of 255, 255 and 90.
    for (size_t at = 0; at < codes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - at);
        file.push_back(uint8_t(n));
        file.insert(file.end(), codes.begin() + at, codes.begin() + at + n);
    }
    file.insert(file.end(), {0, 0x3B});
    Source source{&file};
    int code = 0;
    GifFileType* gif = DGifOpen(&source, ReadFromMemory, &code);
    if (!gif) {
        *error = GifErrorString(code);
        return std::nullopt;
    }
    std::optional<std::vector<uint8_t>> out;
    // The indexes are copied out before DGifCloseFile frees RasterBits.
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1)
        out.emplace(gif->SavedImages[0].RasterBits, gif->SavedImages[0].RasterBits + count);
    else
        *error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &code);
    return out;
}

}  // namespace testsupport
