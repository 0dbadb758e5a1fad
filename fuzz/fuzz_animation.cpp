// Feeds arbitrary bytes through the open path from memory and then plays the
// picture: every frame in order, as the viewer's timer does, a jump back to
// the first and to the middle, as a replay from the start does, and one frame
// past the last, which must fail without harm. The first input byte picks
// the name's extension, so that the animation classes are chosen by it as
// well as by their content.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/FrameAnimation.h"
#include "app/OpenFlow.h"

namespace {

const char* const kExtensions[] = {".ani", ".anm", ".anim", ".flm", ".vsq", ".vid", ".seq", ".cel", ".dat", ""};

// Enough frames to cover every kind of step; a file claiming more plays its
// first ones only, so that one input costs what its bytes can.
constexpr uint32_t kMaxFramesPlayed = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    InitQuorrelImageCore();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t extCount = sizeof kExtensions / sizeof kExtensions[0];
    const std::string name = std::string("input") + kExtensions[data[0] % extCount];
    auto bytes = std::make_shared<const std::vector<uint8_t>>(data + 1, data + size);
    OpenedPicture picture;
    if (OpenPictureBytes(name, bytes, picture, uint64_t(1) << 24).status != OpenStatus::Ok || !picture.image)
        return 0;
    Img& image = *picture.image;
    const uint32_t count = image.FrameCount();
    const uint32_t played = count < kMaxFramesPlayed ? count : kMaxFramesPlayed;
    for (uint32_t i = 0; i < played; ++i) {
        (void)BoundedFrameDelayMs(image.FrameDelayMs(i));
        if (!ShowAnimationFrame(image, picture.desc, i).ok())
            break;
    }
    (void)ShowAnimationFrame(image, picture.desc, 0);
    (void)ShowAnimationFrame(image, picture.desc, played / 2);
    (void)ShowAnimationFrame(image, picture.desc, count);
    (void)image.LoopCount();
    return 0;
}
