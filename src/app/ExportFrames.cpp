#include "app/ExportFrames.h"

#include <algorithm>

#include "app/FrameAnimation.h"

ExportFrames::ExportFrames(Img* image, ImgDesc& desc, const ImgPaletteState* paletteState)
{
    if (HasFrames(image)) {
        sequence_ = FrameSequenceOf(*image, desc);
        return;
    }
    if (paletteState && desc.indexedPixels)
        cycle_ = BuildCycleAnimation(desc, *paletteState);
    if (cycle_.frames.empty()) {
        sequence_.count = 1;
        sequence_.show = [](uint32_t, uint32_t* delayMs) {
            *delayMs = 0;
            return Status::Ok();
        };
        return;
    }
    // The frames start from the picture's own colours, whatever the shown
    // ones are now; each is shown through a palette of its own colours.
    sequence_.count = uint32_t(cycle_.frames.size());
    sequence_.show = [this, &desc](uint32_t index, uint32_t* delayMs) {
        const CycleFrame& f = cycle_.frames[index];
        std::copy(f.colours.begin(), f.colours.end(), colours_.begin());
        desc.palette = colours_.data();
        *delayMs = f.delayMs;
        return Status::Ok();
    };
}
