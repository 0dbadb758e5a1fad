// Animated PNG output of colour cycling, and the animation chunks: acTL,
// then one fcTL per frame; frame 0 is the IDAT image, later frames fdAT
// chunks of the rectangle that changed.
#include <algorithm>
#include <vector>

#include "core/AtomicFile.h"
#include "core/ByteReader.h"
#include "png/FrameRects.h"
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
    const ImgDesc& desc = picture_;
    if (!desc.indexedPixels || frames.empty() || frames.size() > 0x7FFFFFFF)
        return Status::Failure("Not a valid PNG file");
    for (const AnimationFrame& f : frames)
        if (!f.colours)
            return Status::Failure("Not a valid PNG file");
    // Each frame is the picture's indexes through the frame's colours.
    const FrameColours frame = [&](uint32_t index, std::vector<uint32_t>& colours, uint32_t* delayMs) {
        uint32_t table[256];
        for (uint32_t i = 0; i < 256; ++i)
            table[i] = frames[index].colours[i] & 0xFFFFFF;
        colours.resize(size_t(desc.width) * desc.height);
        for (uint32_t y = 0; y < desc.height; ++y) {
            const uint8_t* from = desc.indexedPixels + size_t(desc.height - 1 - y) * desc.width;
            uint32_t* to = colours.data() + size_t(y) * desc.width;
            for (uint32_t x = 0; x < desc.width; ++x)
                to[x] = table[from[x]];
        }
        *delayMs = frames[index].delayMs;
        return Status::Ok();
    };
    return WriteColourFrames(uint32_t(frames.size()), 0, UINT32_MAX, UINT64_MAX, frame, nullptr);
}

Status PngWriter::WriteAnimationControl(uint32_t frames, uint32_t loops)
{
    uint8_t actl[8];
    PutU32be(actl, frames);
    PutU32be(actl + 4, loops);
    return WriteChunk("acTL", {actl});
}

Status PngWriter::WriteFrameControl(uint32_t sequence, const FrameRect& r, uint32_t delayMs, uint8_t dispose,
                                     uint8_t blend)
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
    fctl[24] = dispose;  // 0 none, 1 background (cleared), 2 previous (restored)
    fctl[25] = blend;    // 0 source (the rectangle replaces), 1 over (alpha composited)
    return WriteChunk("fcTL", {fctl});
}
