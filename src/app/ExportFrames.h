// The frames an export of the shown picture writes as one sequence, whatever
// the picture is: an animation's frames, else one full colour cycle, else
// the still picture alone. The animated PNG and the GIF share it.
#pragma once

#include <cstdint>
#include <string>

#include "app/ColourCycling.h"
#include "app/CycleAnimation.h"
#include "core/Img.h"
#include "core/ImgDesc.h"
#include "png/PngWriter.h"

class ExportFrames {
public:
    // `desc` is the record the writer was given, a copy of the picture's;
    // the sequence publishes every frame into it. `image` may be null.
    ExportFrames(Img* image, ImgDesc& desc, const ImgPaletteState* paletteState);
    ExportFrames(const ExportFrames&) = delete;
    ExportFrames& operator=(const ExportFrames&) = delete;

    const PngWriter::FrameSequence& sequence() const { return sequence_; }
    bool cycling() const { return !cycle_.frames.empty(); }
    // The colour cycle written: no frames unless the picture cycles.
    const CycleAnimation& cycle() const { return cycle_; }

private:
    CycleAnimation cycle_;
    ColourTable colours_{};  // the palette of the cycling frame shown
    PngWriter::FrameSequence sequence_;
};
