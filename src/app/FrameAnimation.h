// Animations whose frames are pictures of their own (Img::FrameCount above
// 1), as the viewer plays them and the exports write them: the delays as
// they are shown, the total duration, and the frames as the PNG writer's
// sequence, within the same bounds as the colour cycling's export.
#pragma once

#include <cstdint>

#include "core/Img.h"
#include "core/ImgDesc.h"
#include "png/PngWriter.h"

// A class's delay is shown as it is within these bounds. A delay of 0 means
// "as fast as possible" and is shown for one VBL of a 50 Hz screen; anything
// shorter than 10 ms becomes 10 ms (timers and players go no faster), and a
// delay beyond a minute (a damaged or absurd speed field) is cut to a minute,
// so that the player never seems to hang.
inline constexpr uint32_t kFrameDelayZeroMs = 20;
inline constexpr uint32_t kFrameDelayMinMs = 10;
inline constexpr uint32_t kFrameDelayMaxMs = 60000;
uint32_t BoundedFrameDelayMs(uint32_t delayMs);

// True for a picture of several frames.
inline bool HasFrames(const Img* image) { return image && image->FrameCount() > 1; }

// Img::ShowFrame, then the colour count of an indexed frame: a class
// publishes a frame's pixels only, and the writers size their palette by the
// highest index in use.
Status ShowAnimationFrame(Img& image, ImgDesc& desc, uint32_t index);

// The bounded delays of all frames together; 0 for a still picture.
uint64_t FrameDurationMs(const Img& image);

// The frames of `image` for PngWriter::WriteFrames: each is published into
// `desc` (which the writer must have been given) with its bounded delay, as
// many times as the format says; at most kAnimationMaxFrames frames whose
// changed rectangles take at most kAnimationMaxPixels pixels together.
PngWriter::FrameSequence FrameSequenceOf(Img& image, ImgDesc& desc);
