/*
 * Plays and exports multi-frame pictures through one path, so that the total duration and the
 * exported sequence use the same bounded delays.
 */
#include "app/FrameAnimation.h"

#include <algorithm>

#include "app/CycleAnimation.h"

uint32_t BoundedFrameDelayMs(uint32_t delayMs)
{
    // Tested before the clamp, which would turn 0 into 10 ms instead of 20.
    if (delayMs == 0)
        return kFrameDelayZeroMs;
    return std::clamp(delayMs, kFrameDelayMinMs, kFrameDelayMaxMs);
}

Status ShowAnimationFrame(Img& image, ImgDesc& desc, uint32_t index)
{
    TRY(image.ShowFrame(&desc, index));
    // True-colour frames are not counted: that takes a table of every colour.
    return desc.indexedPixels ? image.CountColours(&desc, 1) : Status::Ok();
}

uint64_t FrameDurationMs(const Img& image)
{
    if (image.FrameCount() <= 1)
        return 0;
    // 64 bits, since 71,583 frames of a minute each already exceed 32.
    uint64_t total = 0;
    for (uint32_t i = 0; i < image.FrameCount(); ++i)
        total += BoundedFrameDelayMs(image.FrameDelayMs(i));
    return total;
}

PngWriter::FrameSequence FrameSequenceOf(Img& image, ImgDesc& desc)
{
    PngWriter::FrameSequence sequence;
    sequence.count = image.FrameCount();
    sequence.loops = image.LoopCount();
    sequence.maxFrames = kAnimationMaxFrames;
    sequence.maxPixels = kAnimationMaxPixels;
    // Holds references: image and desc must outlive the sequence, and each call overwrites desc.
    sequence.show = [&image, &desc](uint32_t index, uint32_t* delayMs) -> Status {
        TRY(ShowAnimationFrame(image, desc, index));
        *delayMs = BoundedFrameDelayMs(image.FrameDelayMs(index));
        return Status::Ok();
    };
    return sequence;
}
