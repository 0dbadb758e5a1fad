/*
 * Reads an animated PNG into memory and replays it, so that a test can compare the canvas after
 * each frame. ReadApng walks the chunks in file order and gathers a frame's compressed bytes in
 * `data`; finishFrame then inflates, unfilters and draws them. A frame has no end mark of its own,
 * so the next fcTL or IEND completes it. The canvas and its `opaque` map carry over from frame to
 * frame, changed by each frame's blend and dispose operations. Any failed check ends the reading
 * with a reason in `error`.
 */
#include "support/ApngReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

bool Inflate(const std::vector<uint8_t>& in, size_t expected, std::vector<uint8_t>* out)
{
    // uncompress fails when the stream holds more than `expected` bytes, and the comparison of n
    // catches one that holds fewer, so the size must match exactly.
    out->assign(expected, 0);
    uLongf n = uLongf(expected);
    return uncompress(out->data(), &n, in.data(), uLong(in.size())) == Z_OK && n == expected;
}

}  // namespace

std::optional<Apng> ReadApng(const std::filesystem::path& path, std::string* error)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto fail = [&](const std::string& why) -> std::optional<Apng> {
        *error = why;
        return std::nullopt;
    };
    static const uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || std::memcmp(file.data(), kSig, 8) != 0)
        return fail("no PNG signature");
    Apng apng;
    std::vector<uint32_t> palette;
    std::vector<uint8_t> paletteAlpha;  // tRNS of a palette image
    // -1 equals no sample or colour, so without a tRNS chunk nothing is transparent.
    int64_t colourKey = -1;             // tRNS of a greyscale or true-colour image
    std::vector<uint8_t> data;  // the zlib stream of the frame being read
    ApngFrame pending;
    bool havePending = false, seenIdat = false;
    uint32_t expectSequence = 0, frameCount = 0;
    RgbImage canvas;
    std::vector<uint8_t> opaque;  // 1 where the canvas pixel is opaque

    // Also called at the first fcTL, where no frame is pending and it succeeds without doing
    // anything.
    auto finishFrame = [&]() -> bool {
        if (!havePending)
            return true;
        const ApngFrame& fr = pending;
        const uint32_t bpp = apng.colourType == 2 ? 24 : apng.depth;
        // Lines are padded to whole bytes: 5 pixels of 4 bits are 20 bits and take 3 bytes. Each
        // line has one more byte in front for its filter type.
        const size_t lineBytes = (size_t(fr.width) * bpp + 7) / 8;
        std::vector<uint8_t> raw;
        if (!Inflate(data, (lineBytes + 1) * fr.height, &raw))
            return false;
        // Taken before drawing, as dispose 2 puts back what the canvas showed before this frame.
        const RgbImage before = canvas;
        const std::vector<uint8_t> opaqueBefore = opaque;
        // Undo the line filters in place, the line above already undone.
        const uint32_t filterBpp = std::max<uint32_t>(1, bpp / 8);
        for (uint32_t y = 0; y < fr.height; ++y) {
            uint8_t* line = raw.data() + y * (lineBytes + 1);
            const uint8_t* above = y ? line - (lineBytes + 1) : nullptr;
            if (line[0] > 4)
                return false;
            ++apng.filterLines[line[0]];
            // Byte 0 is the filter type. With 3 bytes a pixel, x = 4 is the first byte with a left
            // neighbour, line[1]; missing neighbours count as 0.
            for (size_t x = 1; x <= lineBytes; ++x) {
                const int a = x > filterBpp ? line[x - filterBpp] : 0;
                const int b = above ? above[x] : 0;
                const int c = above && x > filterBpp ? above[x - filterBpp] : 0;
                int predicted = 0;
                if (line[0] == 1)
                    predicted = a;
                else if (line[0] == 2)
                    predicted = b;
                else if (line[0] == 3)
                    predicted = (a + b) / 2;
                else if (line[0] == 4) {
                    // The Paeth filter takes the neighbour nearest to a + b - c, ties going to a,
                    // then b. For a = 10, b = 20, c = 15, p is 15 and the distances are 5, 5 and
                    // 0, so c is chosen.
                    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                    predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
                }
                // The sum wraps at 256, as the filters are defined modulo 256.
                line[x] = uint8_t(line[x] + predicted);
            }
        }
        for (uint32_t y = 0; y < fr.height; ++y) {
            const uint8_t* line = raw.data() + y * (lineBytes + 1);
            for (uint32_t x = 0; x < fr.width; ++x) {
                uint32_t c;
                bool clear = false;
                if (apng.colourType == 2) {
                    c = uint32_t(line[1 + 3 * x]) << 16 | uint32_t(line[2 + 3 * x]) << 8 | line[3 + 3 * x];
                    clear = int64_t(c) == colourKey;
                } else {
                    const uint32_t bit = x * apng.depth;
                    // Pixels are packed from the high bits down: at depth 4, x = 3 starts at bit
                    // 12, which is the second data byte shifted by 8 - 4 - 4 = 0, its low half.
                    const uint32_t v = (line[1 + bit / 8] >> (8 - apng.depth - bit % 8)) & ((1u << apng.depth) - 1);
                    if (apng.colourType == 0) {
                        // Stretches the grey level to 0..255 and repeats it in the three channels:
                        // at depth 4, 5 becomes 5 * 255 / 15 = 85. The colour key is compared with
                        // the level before this scaling.
                        c = 0x010101u * (v * 255 / ((1u << apng.depth) - 1));
                        clear = int64_t(v) == colourKey;
                    } else {
                        if (v >= palette.size())
                            return false;
                        c = palette[v];
                        clear = v < paletteAlpha.size() && paletteAlpha[v] == 0;
                    }
                }
                // The frame's pixel is placed by its offset on the canvas, whose width and not the
                // frame's sets the line step.
                const size_t at = size_t(fr.y + y) * canvas.width + fr.x + x;
                if (clear && fr.blend == 1)
                    continue;  // over: a transparent pixel leaves the canvas alone
                uint8_t* px = canvas.rgb.data() + at * 3;
                // With blend 0 a transparent pixel replaces what was there. It is stored as black,
                // so that the canvas doesn't depend on the colour hidden beneath the transparency.
                px[0] = clear ? 0 : uint8_t(c >> 16);
                px[1] = clear ? 0 : uint8_t(c >> 8);
                px[2] = clear ? 0 : uint8_t(c);
                opaque[at] = clear ? 0 : 1;
            }
        }
        ApngFrame done = fr;
        // The copy is made before the dispose step, which prepares the next frame and is not part
        // of what this one shows.
        done.canvas = canvas;
        for (uint8_t o : opaque)
            done.transparentPixels += o == 0;
        apng.frames.push_back(std::move(done));
        // The frame's dispose operation readies the canvas for the next one;
        // "previous" on the first frame clears, as for "background".
        if (fr.dispose == 2 && apng.frames.size() > 1) {
            canvas = before;
            opaque = opaqueBefore;
        } else if (fr.dispose != 0) {
            // Clears the frame's own rectangle to transparent black and leaves the rest of the
            // canvas as it is.
            for (uint32_t y = 0; y < fr.height; ++y)
                for (uint32_t x = 0; x < fr.width; ++x) {
                    const size_t at = size_t(fr.y + y) * canvas.width + fr.x + x;
                    std::memset(canvas.rgb.data() + at * 3, 0, 3);
                    opaque[at] = 0;
                }
        }
        data.clear();
        havePending = false;
        return true;
    };

    size_t at = 8;
    // A chunk has 12 bytes besides its body: length, type and CRC, 4 each.
    while (at + 12 <= file.size()) {
        const uint32_t length = U32(&file[at]);
        if (at + 12 + size_t(length) > file.size())
            return fail("chunk runs past the end");
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const uint8_t* body = &file[at + 8];
        // The CRC covers the type and the body but not the length; the inner call's result is
        // carried on into the body.
        if (crc32(crc32(0, &file[at + 4], 4), body, length) != U32(body + length))
            return fail("bad CRC in " + type);
        if (type == "IHDR") {
            apng.width = U32(body);
            apng.height = U32(body + 4);
            apng.depth = body[8];
            apng.colourType = body[9];
            // The canvas starts black and wholly transparent, so areas that no frame draws count
            // as transparent pixels.
            canvas = {apng.width, apng.height, std::vector<uint8_t>(size_t(apng.width) * apng.height * 3)};
            opaque.assign(size_t(apng.width) * apng.height, 0);
        } else if (type == "PLTE") {
            for (uint32_t i = 0; i + 2 < length; i += 3)
                palette.push_back(uint32_t(body[i]) << 16 | uint32_t(body[i + 1]) << 8 | body[i + 2]);
        } else if (type == "tRNS") {
            if (apng.colourType == 3) {
                // The chunk may hold fewer entries than the palette; indices beyond its end are
                // opaque.
                paletteAlpha.assign(body, body + length);
                for (uint8_t a : paletteAlpha)
                    if (a != 0 && a != 255)
                        return fail("partial transparency in tRNS");
            } else if (apng.colourType == 0 && length == 2) {
                colourKey = U16(body);
            } else if (apng.colourType == 2 && length == 6) {
                // The key is stored as three 16-bit samples; their low bytes form a 24-bit colour
                // to compare with the pixels.
                colourKey = int64_t(U16(body) & 0xFF) << 16 | int64_t(U16(body + 2) & 0xFF) << 8 | (U16(body + 4) & 0xFF);
            } else {
                return fail("unexpected tRNS");
            }
        } else if (type == "acTL") {
            frameCount = U32(body);
            apng.plays = U32(body + 4);
        } else if (type == "fcTL") {
            if (!finishFrame())
                return fail("bad frame data");
            // fcTL and fdAT chunks share one sequence, counted from 0 in file order.
            if (U32(body) != expectSequence++)
                return fail("fcTL out of sequence");
            // The values follow the order of ApngFrame's fields, not the chunk's, where the
            // rectangle comes before the delay.
            pending = {U16(body + 20), U16(body + 22), U32(body + 12), U32(body + 16), U32(body + 4), U32(body + 8),
                       body[24], body[25], {}, 0};
            if (body[24] > 2 || body[25] > 1)
                return fail("unknown dispose or blend operation");
            if (pending.x + pending.width > apng.width || pending.y + pending.height > apng.height)
                return fail("frame outside the canvas");
            havePending = true;
            if (!seenIdat)
                apng.defaultImageIsFirstFrame = true;
        } else if (type == "IDAT") {
            seenIdat = true;
            // An IDAT with no fcTL before it is a still image outside the animation, so its bytes
            // are dropped.
            if (havePending)
                data.insert(data.end(), body, body + length);
        } else if (type == "fdAT") {
            if (U32(body) != expectSequence++)
                return fail("fdAT out of sequence");
            // The first 4 bytes are the sequence number; the rest continues the zlib stream.
            data.insert(data.end(), body + 4, body + length);
        } else if (type == "IEND") {
            if (!finishFrame())
                return fail("bad frame data");
            // Checked after the last frame is finished, since the loop counts a frame only once it
            // is drawn.
            if (apng.frames.size() != frameCount)
                return fail("acTL frame count differs from the frames");
            return apng;
        }
        // Chunks of other types are passed over, though their CRC has been checked.
        at += 12 + length;
    }
    return fail("no IEND");
}

}  // namespace testsupport
