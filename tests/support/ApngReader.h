// An independent reader of animated PNG files for the tests: chunk CRCs
// checked, zlib inflating, frames composed on the canvas as a viewer shows
// them (dispose none and blend source only, which is what Quorrel writes).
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
    RgbImage canvas;                                // the whole picture after the frame
};

struct Apng {
    uint32_t width = 0, height = 0;
    uint8_t depth = 0, colourType = 0;
    uint32_t plays = 0;
    bool defaultImageIsFirstFrame = false;  // fcTL before IDAT
    std::vector<ApngFrame> frames;
};

std::optional<Apng> ReadApng(const std::filesystem::path& path, std::string* error);

}  // namespace testsupport
