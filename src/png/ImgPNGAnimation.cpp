// Animated PNG output: acTL, then one fcTL per frame; frame 0 is the IDAT
// image, later frames fdAT chunks of the rectangle that changed.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/AtomicFile.h"
#include "core/ByteReader.h"
#include "png/PngForms.h"
#include "png/PngWriter.h"

namespace {

struct Rect {
    uint32_t x = 0, y = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel in which two frames differ; a
// 1 x 1 rectangle at the origin when they are equal (a frame needs one pixel).
Rect ChangedRect(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, uint32_t width, uint32_t height)
{
    uint32_t left = width, right = 0, top = height, bottom = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (a[size_t(y) * width + x] != b[size_t(y) * width + x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    if (left == width)
        return {0, 0, 1, 1};
    return {left, top, right - left + 1, bottom - top + 1};
}

}  // namespace

Status PngWriter::WriteAnimationTo(std::span<const AnimationFrame> frames, AtomicFile& output)
{
    return WriteInto(output, [&] { return WriteAnimation(frames); });
}

Status PngWriter::WriteAnimation(std::span<const AnimationFrame> frames)
{
    TRY(TakePicture());
    const bool withAspect = aspectX_ != aspectY_;
    const ImgDesc* desc = &picture_;
    const uint32_t width = width_, height = height_;
    if (!desc->indexedPixels || frames.empty() || frames.size() > 0x7FFFFFFF)
        return Status::Failure("Not a valid PNG file");
    for (const AnimationFrame& f : frames)
        if (!f.colours)
            return Status::Failure("Not a valid PNG file");
    const size_t pixels = size_t(width) * height;

    // One palette for every frame: the colours of the indexes the picture
    // uses, in the order they first appear. Cycling only moves the entries of
    // a 256-entry palette around, so there are never more than 256.
    bool used[256] = {};
    for (size_t i = 0; i < pixels; ++i)
        used[desc->indexedPixels[i]] = true;
    std::unordered_map<uint32_t, uint32_t> slot;
    std::vector<uint32_t> palette;
    for (const AnimationFrame& f : frames)
        for (uint32_t i = 0; i < 256; ++i)
            if (used[i] && slot.emplace(f.colours[i] & 0xFFFFFF, uint32_t(palette.size())).second)
                palette.push_back(f.colours[i] & 0xFFFFFF);
    const uint32_t entries = uint32_t(palette.size());
    const uint32_t depth = entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;

    // A frame as shown, top line first, as slots of that palette.
    auto frameValues = [&](const AnimationFrame& f) {
        std::vector<uint32_t> v(pixels);
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* from = desc->indexedPixels + size_t(height - 1 - y) * width;
            for (uint32_t x = 0; x < width; ++x) {
                const uint32_t c = f.colours[from[x]] & 0xFFFFFF;
                v[size_t(y) * width + x] = slot[c];
            }
        }
        return v;
    };
    // The lines of one rectangle, each behind filter byte 0.
    auto rectLines = [&](const std::vector<uint32_t>& v, const Rect& r) {
        const size_t lineBytes = (size_t(depth) * r.width + 7) / 8;
        std::vector<uint8_t> lines((lineBytes + 1) * r.height);
        std::vector<uint8_t> bytes(r.width);
        for (uint32_t y = 0; y < r.height; ++y) {
            uint8_t* to = lines.data() + y * (lineBytes + 1);
            const uint32_t* from = v.data() + size_t(r.y + y) * width + r.x;
            if (depth == 8) {
                for (uint32_t x = 0; x < r.width; ++x)
                    to[1 + x] = uint8_t(from[x]);
            } else {
                for (uint32_t x = 0; x < r.width; ++x)
                    bytes[x] = uint8_t(from[x]);
                PackPixels(bytes.data(), r.width, depth, to + 1);
            }
        }
        return lines;
    };
    auto frameControl = [&](uint32_t sequence, const Rect& r, uint32_t delayMs) {
        uint8_t fctl[26];
        PutU32be(fctl, sequence);
        PutU32be(fctl + 4, r.width);
        PutU32be(fctl + 8, r.height);
        PutU32be(fctl + 12, r.x);
        PutU32be(fctl + 16, r.y);
        // The delay as a fraction of a second: milliseconds over 1000, or
        // hundredths when the milliseconds do not fit 16 bits.
        const bool ms = delayMs <= 0xFFFF;
        const uint32_t num = ms ? delayMs : std::min<uint32_t>(0xFFFF, (delayMs + 5) / 10);
        fctl[20] = uint8_t(num >> 8);
        fctl[21] = uint8_t(num);
        fctl[22] = ms ? 0x03 : 0x00;  // 1000 or 100
        fctl[23] = ms ? 0xE8 : 0x64;
        fctl[24] = 0;  // dispose: none, the next frame draws over this one
        fctl[25] = 0;  // blend: source, the rectangle replaces what is there
        return WriteChunk("fcTL", {fctl});
    };

    return CommitFile([&]() -> Status {
        TRY(WriteHead(depth, 3, palette.data(), entries, withAspect));
        uint8_t actl[8];
        PutU32be(actl, uint32_t(frames.size()));
        PutU32be(actl + 4, 0);  // repeat for ever
        TRY(WriteChunk("acTL", {actl}));
        std::vector<uint32_t> previous = frameValues(frames[0]);
        const Rect whole{0, 0, width, height};
        TRY(frameControl(0, whole, frames[0].delayMs));
        std::vector<uint8_t> lines = rectLines(previous, whole);
        TRY(WriteCompressedChunk("IDAT", {}, lines.data(), uint32_t(lines.size())));
        uint32_t sequence = 1;
        for (size_t f = 1; f < frames.size(); ++f) {
            std::vector<uint32_t> current = frameValues(frames[f]);
            const Rect r = ChangedRect(previous, current, width, height);
            TRY(frameControl(sequence++, r, frames[f].delayMs));
            lines = rectLines(current, r);
            uint8_t number[4];
            PutU32be(number, sequence++);
            TRY(WriteCompressedChunk("fdAT", number, lines.data(), uint32_t(lines.size())));
            previous = std::move(current);
        }
        return WriteChunk("IEND", {});
    });
}
