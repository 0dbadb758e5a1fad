// Graphics Interchange Format writer: a picture's frames (an animation's, or
// its colour cycling's) as a looping animated GIF of exact colours, one
// global colour table for all frames; a still picture as a plain GIF.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ImgDesc.h"
#include "core/Status.h"
#include "png/PngWriter.h"

class AtomicFile;

class GifWriter {
public:
    // The picture is the record `show` of a sequence publishes frames into.
    explicit GifWriter(const ImgDesc& picture) : picture_(picture) {}

    // Writes the frames into `output`, which the caller has created and
    // commits. Fails, writing nothing, when the frames use more than 256
    // colours together (GIF's colour table holds no more). The delays are
    // written in hundredths of a second, each rounded so that the time from
    // the start to the end of every frame stays right; a frame rounded to no
    // time at all is left out, and the next one shows its changes. Each
    // frame stores the rectangle that changed since the frame before, its
    // unchanged pixels transparent when that packs smaller and the colour
    // table has a free entry. `written` counts the frames of the sequence
    // taken (left-out ones too) and their duration.
    Status WriteFramesTo(const PngWriter::FrameSequence& sequence, AtomicFile& output,
                         PngWriter::FramesWritten* written = nullptr);
    // The picture as it is: one frame, no animation.
    Status WriteTo(AtomicFile& output);

private:
    Status Flush();

    const ImgDesc& picture_;
    AtomicFile* output_ = nullptr;
    std::vector<uint8_t> bytes_;  // written but not yet handed to the file
};

// The hundredths of a second of each frame of these delays: frame i ends at
// the hundredth nearest to the sum of the delays up to it, so that rounding
// errors never add up.
std::vector<uint32_t> CentisecondDelays(const std::vector<uint32_t>& delaysMs);
