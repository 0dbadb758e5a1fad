/*
 * Writes a still or animated picture as a GIF in two passes over the frames. The first pass
 * collects one palette for all frames, sums the changed pixels against the limits and gathers the
 * delays; the second shows each frame again and writes the rectangle that differs from the last
 * one written. The frame source is therefore asked for the same frame twice and must give the same
 * colours both times. Output gathers in bytes_ and goes to the file after each frame.
 */
#include "png/GifWriter.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "core/AtomicFile.h"
#include "png/FrameRects.h"
#include "png/Lzw.h"

namespace {

// Low byte first: 320 (0x0140) is written as 40 01.
void PutU16le(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// The image data of one frame: the LZW minimum code size, then the code
// stream in sub-blocks of at most 255 bytes, then the empty block.
void PutImageData(std::vector<uint8_t>& out, const std::vector<uint8_t>& codes, uint32_t minCodeSize)
{
    out.push_back(uint8_t(minCodeSize));
    // 600 bytes of codes become sub-blocks of 255, 255 and 90. No sub-block here has length 0,
    // since that byte ends the image data.
    for (size_t at = 0; at < codes.size(); at += 255) {
        const size_t n = std::min<size_t>(255, codes.size() - at);
        out.push_back(uint8_t(n));
        out.insert(out.end(), codes.begin() + at, codes.begin() + at + n);
    }
    out.push_back(0);
}

}  // namespace

// Rounds the running end time instead of each delay, so errors do not add up: 15 and 15 ms give 2
// and 1, together the exact 3. Short delays can come out as 0: 4, 4, 4 ms give 0, 1, 0.
std::vector<uint32_t> CentisecondDelays(const std::vector<uint32_t>& delaysMs)
{
    std::vector<uint32_t> cs;
    uint64_t endMs = 0, shown = 0;
    for (uint32_t d : delaysMs) {
        endMs += d;
        const uint64_t end = (endMs + 5) / 10;
        // A delay over 65535 is cut to fit its 16-bit field; the excess is dropped, not carried to
        // the next frame, because shown still moves to the full end.
        cs.push_back(uint32_t(std::min<uint64_t>(end - shown, 0xFFFF)));
        shown = end;
    }
    return cs;
}

// Needs output_ set beforehand. The bytes are cleared only after a successful write.
Status GifWriter::Flush()
{
    if (!bytes_.empty() && !output_->Write(bytes_.data(), bytes_.size()))
        return Status::Failure("Write failed");
    bytes_.clear();
    return Status::Ok();
}

Status GifWriter::WriteTo(AtomicFile& output)
{
    // A still is a sequence of one frame whose show step leaves the picture as it is; with one
    // frame, neither the loop block nor a graphic control block is written.
    PngWriter::FrameSequence still;
    still.count = 1;
    still.show = [](uint32_t, uint32_t* delayMs) {
        *delayMs = 0;
        return Status::Ok();
    };
    return WriteFramesTo(still, output);
}

Status GifWriter::WriteFramesTo(const PngWriter::FrameSequence& sequence, AtomicFile& output,
                                PngWriter::FramesWritten* written)
{
    if (sequence.count == 0 || !sequence.show)
        return Status::Failure("Not a valid GIF file");
    const uint32_t wanted = std::min(sequence.count, sequence.maxFrames);
    uint32_t delay = 0;
    // The first frame is shown before the size is read, because showing a frame may change
    // picture_; the loop below then does not show it again.
    TRY(sequence.show(0, &delay));
    const uint32_t width = picture_.width, height = picture_.height;
    if (width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
        return Status::Format("A GIF file holds at most 65535 x 65535 pixels, not %u x %u", width, height);
    if (!picture_.indexedPixels && !picture_.rgbPixels)
        return Status::Failure("Not a valid GIF file");
    // Later frames must keep the first one's size, since the colour arrays are compared pixel by
    // pixel.
    const auto shownSize = [&] { return picture_.width == width && picture_.height == height; };

    // The plan: the colours of all frames, in the order they first appear,
    // and the delays, within the limits.
    std::unordered_map<uint32_t, uint32_t> slot;
    std::vector<uint32_t> palette;
    std::vector<uint32_t> delays;
    std::vector<uint32_t> previous, current;
    uint64_t pixels = 0;
    PngWriter::FramesWritten done;
    for (uint32_t i = 0; i < wanted; ++i) {
        if (i > 0)
            TRY(sequence.show(i, &delay));
        if (!shownSize())
            return Status::Failure("Not a valid GIF file");
        ShownColours(picture_, current);
        const FrameRect r = i == 0 ? FrameRect{0, 0, width, height} : ChangedPixels(previous, current, width, height);
        // The first frame is taken whatever its size; a later one that would pass the limit ends
        // the plan and is left out.
        if (i > 0 && pixels + r.pixels() > sequence.maxPixels) {
            done.capped = true;
            break;
        }
        pixels += r.pixels();
        // Scanning the changed rectangle is enough: a pixel outside it has the colour of the frame
        // before, which already has a slot. emplace reports true only for a new colour, whose slot
        // is the palette size before it is added.
        for (uint32_t y = r.y; y < r.y + r.height; ++y)
            for (uint32_t x = r.x; x < r.x + r.width; ++x)
                if (slot.emplace(current[size_t(y) * width + x], uint32_t(palette.size())).second)
                    palette.push_back(current[size_t(y) * width + x]);
        if (palette.size() > 256)
            return Status::Format("The %s uses more than 256 colours, more than a GIF file holds",
                                  sequence.count > 1 ? "animation" : "picture");
        delays.push_back(delay);
        done.durationMs += delay;
        std::swap(previous, current);
    }
    done.frames = uint32_t(delays.size());
    done.capped = done.capped || wanted < sequence.count;
    const std::vector<uint32_t> cs = CentisecondDelays(delays);

    const uint32_t entries = uint32_t(palette.size());
    // The smallest power of two that holds the colours, at least 2 entries: 5 colours give 3 bits
    // and a table of 8, and the header stores bits - 1. The LZW code size may not go below 2, even
    // for a two-colour table.
    uint32_t bits = 1;
    while ((1u << bits) < entries)
        ++bits;
    const uint32_t tableSize = 1u << bits;
    const uint32_t minCodeSize = std::max<uint32_t>(2, bits);
    // A free entry of the table serves as the transparent colour: pixels
    // that a frame leaves as they were then pack as runs of one index.
    const bool transparency = done.frames > 1 && entries < tableSize;
    // The first index after the colours. With 5 colours it is 5; with exactly 8 the table is full
    // and transparency stays off.
    const uint32_t transparent = entries;

    output_ = &output;
    bytes_.clear();
    bytes_.insert(bytes_.end(), {'G', 'I', 'F', '8', '9', 'a'});
    PutU16le(bytes_, width);
    PutU16le(bytes_, height);
    bytes_.push_back(uint8_t(0x80 | 0x70 | (bits - 1)));  // global table, 8 bits a primary
    bytes_.push_back(0);                                  // background: entry 0
    bytes_.push_back(0);                                  // aspect not given
    for (uint32_t i = 0; i < tableSize; ++i) {
        const uint32_t c = i < entries ? palette[i] : 0;
        bytes_.insert(bytes_.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    }
    if (done.frames > 1 && sequence.loops != 1) {
        // The loop count tells how often the animation repeats after its
        // first play; 0 repeats it for ever.
        static const char kNetscape[] = "NETSCAPE2.0";
        bytes_.insert(bytes_.end(), {0x21, 0xFF, 0x0B});
        bytes_.insert(bytes_.end(), kNetscape, kNetscape + 11);
        bytes_.insert(bytes_.end(), {0x03, 0x01});
        // loops counts plays and the file counts repeats, so 3 plays are written as 2.
        PutU16le(bytes_, sequence.loops == 0 ? 0 : std::min<uint32_t>(sequence.loops - 1, 0xFFFF));
        bytes_.push_back(0);
    }

    std::vector<uint8_t> indexes, plain, masked;
    std::vector<uint32_t> canvas;
    for (uint32_t i = 0; i < done.frames; ++i) {
        // A frame of no time is never seen: its changes go with the next one.
        if (i > 0 && cs[i] == 0)
            continue;
        uint32_t ignored = 0;
        TRY(sequence.show(i, &ignored));
        if (!shownSize())
            return Status::Failure("Not a valid GIF file");
        ShownColours(picture_, current);
        // Compared with canvas, the last frame written, and not with the frame just before, so
        // that the changes of skipped frames are included.
        const FrameRect r = i == 0 ? FrameRect{0, 0, width, height} : ChangedPixels(canvas, current, width, height);
        indexes.resize(r.pixels());
        uint8_t* to = indexes.data();
        for (uint32_t y = r.y; y < r.y + r.height; ++y)
            for (uint32_t x = r.x; x < r.x + r.width; ++x)
                *to++ = uint8_t(slot.at(current[size_t(y) * width + x]));
        // The plain coding is made first because the masking below overwrites indexes in place.
        // Both are kept, as transparent pixels can also break up runs and make the codes longer;
        // the mask is used only when strictly smaller.
        plain.clear();
        LzwEncode(indexes, minCodeSize, plain);
        bool useMask = false;
        if (transparency && i > 0) {
            to = indexes.data();
            for (uint32_t y = r.y; y < r.y + r.height; ++y)
                for (uint32_t x = r.x; x < r.x + r.width; ++x, ++to)
                    if (current[size_t(y) * width + x] == canvas[size_t(y) * width + x])
                        *to = uint8_t(transparent);
            masked.clear();
            LzwEncode(indexes, minCodeSize, masked);
            useMask = masked.size() < plain.size();
        }
        if (done.frames > 1) {
            // Graphic control: leave the frame in place, its delay, and the
            // transparent entry when the frame uses one.
            bytes_.insert(bytes_.end(), {0x21, 0xF9, 0x04, uint8_t(1 << 2 | (useMask ? 1 : 0))});
            PutU16le(bytes_, cs[i]);
            bytes_.push_back(uint8_t(useMask ? transparent : 0));
            bytes_.push_back(0);
        }
        bytes_.push_back(0x2C);
        PutU16le(bytes_, r.x);
        PutU16le(bytes_, r.y);
        PutU16le(bytes_, r.width);
        PutU16le(bytes_, r.height);
        bytes_.push_back(0);  // no local table, not interlaced
        PutImageData(bytes_, useMask ? masked : plain, minCodeSize);
        TRY(Flush());
        // canvas now holds what a viewer shows, as frames stay in place; current takes the old
        // storage and is refilled by the next ShownColours.
        std::swap(canvas, current);
    }
    bytes_.push_back(0x3B);
    TRY(Flush());
    // Filled in only on success; after a failure the caller's record is unchanged.
    if (written)
        *written = done;
    return Status::Ok();
}
