// Animated PNG output of a picture whose pixels change from frame to frame:
// a plan over every frame (the changed rectangles, the colours used), then
// the file, drawing each frame again from the picture object.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/AtomicFile.h"
#include "png/FrameRects.h"
#include "png/PngForms.h"
#include "png/PngWriter.h"

namespace {

// The shown frame's colours, 0x00RRGGBB, top line first.
void FrameColours(const ImgDesc& d, std::vector<uint32_t>& out)
{
    out.resize(size_t(d.width) * d.height);
    for (uint32_t y = 0; y < d.height; ++y) {
        uint32_t* to = out.data() + size_t(y) * d.width;
        const size_t line = size_t(d.height - 1 - y) * d.width;
        if (d.indexedPixels) {
            const uint8_t* from = d.indexedPixels + line;
            for (uint32_t x = 0; x < d.width; ++x)
                to[x] = d.palette[from[x]] & 0xFFFFFF;
        } else {
            const uint8_t* from = d.rgbPixels + line * 3;
            for (uint32_t x = 0; x < d.width; ++x, from += 3)
                to[x] = uint32_t(from[2]) << 16 | uint32_t(from[1]) << 8 | from[0];
        }
    }
}

}  // namespace

Status PngWriter::WriteFramesTo(const FrameSequence& sequence, AtomicFile& output, FramesWritten* written)
{
    return WriteInto(output, [&] { return WriteFrames(sequence, written); });
}

Status PngWriter::WriteFrames(const FrameSequence& sequence, FramesWritten* written)
{
    if (sequence.count == 0 || !sequence.show)
        return Status::Failure("Not a valid PNG file");
    const uint32_t wanted = std::min({sequence.count, sequence.maxFrames, uint32_t(0x7FFFFFFF)});
    uint32_t delay = 0;
    TRY(sequence.show(0, &delay));
    TRY(TakePicture());
    const uint32_t width = width_, height = height_;
    const auto shownSize = [&] { return picture_.width == width && picture_.height == height; };

    // The plan: each frame's rectangle and delay, and the colours of all
    // frames (while they fit a palette).
    std::vector<FrameRect> rects;
    std::vector<uint32_t> delays;
    std::unordered_map<uint32_t, uint32_t> slot;
    std::vector<uint32_t> palette;
    bool trueColour = false;
    std::vector<uint32_t> previous, current;
    uint64_t pixels = 0;
    FramesWritten done;
    for (uint32_t i = 0; i < wanted; ++i) {
        if (i > 0)
            TRY(sequence.show(i, &delay));
        if (!shownSize())
            return Status::Failure("Not a valid PNG file");
        FrameColours(picture_, current);
        const FrameRect r = i == 0 ? FrameRect{0, 0, width, height} : ChangedPixels(previous, current, width, height);
        if (i > 0 && pixels + r.pixels() > sequence.maxPixels) {
            done.capped = true;
            break;
        }
        pixels += r.pixels();
        // What lies outside the rectangle was counted with an earlier frame.
        for (uint32_t y = r.y; y < r.y + r.height && !trueColour; ++y)
            for (uint32_t x = r.x; x < r.x + r.width; ++x) {
                const uint32_t c = current[size_t(y) * width + x];
                if (slot.emplace(c, uint32_t(palette.size())).second) {
                    palette.push_back(c);
                    if (palette.size() > 256) {
                        trueColour = true;
                        break;
                    }
                }
            }
        rects.push_back(r);
        delays.push_back(delay);
        done.durationMs += delay;
        std::swap(previous, current);
    }
    done.frames = uint32_t(rects.size());
    done.capped = done.capped || wanted < sequence.count;

    const uint32_t entries = trueColour ? 0 : uint32_t(palette.size());
    const uint32_t depth = trueColour ? 8 : entries <= 2 ? 1 : entries <= 4 ? 2 : entries <= 16 ? 4 : 8;
    const uint8_t colourType = trueColour ? 2 : 3;
    // The lines of one rectangle of the frame's colours, top line first,
    // each behind filter byte 0.
    auto rectLines = [&](const FrameRect& r) {
        const size_t lineBytes = trueColour ? size_t(r.width) * 3 : (size_t(depth) * r.width + 7) / 8;
        std::vector<uint8_t> lines((lineBytes + 1) * r.height);
        std::vector<uint8_t> indexes(r.width);
        for (uint32_t y = 0; y < r.height; ++y) {
            uint8_t* to = lines.data() + y * (lineBytes + 1) + 1;
            const uint32_t* from = current.data() + size_t(r.y + y) * width + r.x;
            if (trueColour) {
                for (uint32_t x = 0; x < r.width; ++x) {
                    *to++ = uint8_t(from[x] >> 16);
                    *to++ = uint8_t(from[x] >> 8);
                    *to++ = uint8_t(from[x]);
                }
                continue;
            }
            for (uint32_t x = 0; x < r.width; ++x)
                indexes[x] = uint8_t(slot[from[x]]);
            if (depth == 8)
                std::copy(indexes.begin(), indexes.end(), to);
            else
                PackPixels(indexes.data(), r.width, depth, to);
        }
        return lines;
    };

    const Status status = CommitFile([&]() -> Status {
        TRY(WriteHead(depth, colourType, palette.data(), entries, aspectX_ != aspectY_));
        TRY(WriteAnimationControl(done.frames, sequence.loops));
        uint32_t number = 0;
        for (uint32_t i = 0; i < done.frames; ++i) {
            uint32_t ignored = 0;
            TRY(sequence.show(i, &ignored));
            if (!shownSize())
                return Status::Failure("Not a valid PNG file");
            FrameColours(picture_, current);
            TRY(WriteFrameControl(number++, rects[i], delays[i]));
            const std::vector<uint8_t> lines = rectLines(rects[i]);
            if (i == 0) {
                TRY(WriteCompressedChunk("IDAT", {}, lines.data(), uint32_t(lines.size())));
                continue;
            }
            uint8_t prefix[4];
            PutU32be(prefix, number++);
            TRY(WriteCompressedChunk("fdAT", prefix, lines.data(), uint32_t(lines.size())));
        }
        return WriteChunk("IEND", {});
    });
    if (status.ok() && written)
        *written = done;
    return status;
}
