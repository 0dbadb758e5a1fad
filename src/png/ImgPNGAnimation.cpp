// Animated PNG output: acTL, then one fcTL per frame; frame 0 is the IDAT
// image, later frames fdAT chunks of the rectangle that changed.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/AtomicFile.h"
#include "core/ByteReader.h"
#include "png/FrameRects.h"
#include "png/PngForms.h"
#include "png/PngWriter.h"

Status PngWriter::WriteAnimationTo(std::span<const AnimationFrame> frames, AtomicFile& output)
{
    return WriteInto(output, [&] { return WriteAnimation(frames); });
}

Status PngWriter::WriteAnimationToMemory(std::span<const AnimationFrame> frames, std::vector<uint8_t>& out)
{
    return WriteIntoMemory(out, [&] { return WriteAnimation(frames); });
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

    // A frame's palette slot of every index, and the lines of one rectangle
    // of it, top line first, each behind filter byte 0. Only the rectangle
    // is visited, so a frame costs what it stores.
    auto frameSlots = [&](const AnimationFrame& f) {
        std::vector<uint32_t> v(256, 0);
        for (uint32_t i = 0; i < 256; ++i)
            if (used[i])
                v[i] = slot[f.colours[i] & 0xFFFFFF];
        return v;
    };
    auto rectLines = [&](const std::vector<uint32_t>& slots, const FrameRect& r) {
        const size_t lineBytes = (size_t(depth) * r.width + 7) / 8;
        std::vector<uint8_t> lines((lineBytes + 1) * r.height);
        std::vector<uint8_t> bytes(r.width);
        for (uint32_t y = 0; y < r.height; ++y) {
            uint8_t* to = lines.data() + y * (lineBytes + 1);
            const uint8_t* from = desc->indexedPixels + size_t(height - 1 - (r.y + y)) * width + r.x;
            if (depth == 8) {
                for (uint32_t x = 0; x < r.width; ++x)
                    to[1 + x] = uint8_t(slots[from[x]]);
            } else {
                for (uint32_t x = 0; x < r.width; ++x)
                    bytes[x] = uint8_t(slots[from[x]]);
                PackPixels(bytes.data(), r.width, depth, to + 1);
            }
        }
        return lines;
    };
    return CommitFile([&]() -> Status {
        TRY(WriteHead(depth, 3, palette.data(), entries, withAspect));
        TRY(WriteAnimationControl(uint32_t(frames.size()), 0));
        const IndexBoxes boxes(*desc);
        std::vector<uint32_t> previous = frameSlots(frames[0]);
        const FrameRect whole{0, 0, width, height};
        TRY(WriteFrameControl(0, whole, frames[0].delayMs));
        std::vector<uint8_t> lines = rectLines(previous, whole);
        TRY(WriteCompressedChunk("IDAT", {}, lines.data(), uint32_t(lines.size())));
        uint32_t sequence = 1;
        for (size_t f = 1; f < frames.size(); ++f) {
            std::vector<uint32_t> current = frameSlots(frames[f]);
            const FrameRect r = boxes.Changed(previous.data(), current.data());
            TRY(WriteFrameControl(sequence++, r, frames[f].delayMs));
            lines = rectLines(current, r);
            uint8_t number[4];
            PutU32be(number, sequence++);
            TRY(WriteCompressedChunk("fdAT", number, lines.data(), uint32_t(lines.size())));
            previous = std::move(current);
        }
        return WriteChunk("IEND", {});
    });
}

Status PngWriter::WriteAnimationControl(uint32_t frames, uint32_t loops)
{
    uint8_t actl[8];
    PutU32be(actl, frames);
    PutU32be(actl + 4, loops);
    return WriteChunk("acTL", {actl});
}

Status PngWriter::WriteFrameControl(uint32_t sequence, const FrameRect& r, uint32_t delayMs)
{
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
}
