// An independent reader of animated PNG files for the tests: chunk CRCs
// checked, zlib inflating, frames composed on the canvas as a viewer shows
// them (line filters undone): every dispose (none, background, previous) and blend (source, over)
// operation, with the transparency of a tRNS chunk (fully transparent or
// opaque entries only).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace testsupport {

struct ApngFrame {
    uint32_t delayNum = 0, delayDen = 0;
    uint32_t x = 0, y = 0, width = 0, height = 0;  // the rectangle the frame stored
    uint8_t dispose = 0, blend = 0;
    RgbImage canvas;                 // the whole picture after the frame (transparent pixels black)
    uint64_t transparentPixels = 0;  // pixels of the canvas left transparent
};

struct Apng {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colourType = 0;
    uint32_t plays = 0;
    bool defaultImageIsFirstFrame = false;  // fcTL before IDAT
    uint64_t filterLines[5] = {};           // lines of every frame by filter type
    std::vector<ApngFrame> frames;
};

std::optional<Apng> ReadApng(const std::filesystem::path& path, std::string* error);

}  // namespace testsupport
