// Animated GIF files read back through giflib for the tests: every frame
// composed on the canvas as a viewer shows it (disposal, transparency), with
// its delay, and the loop count of the NETSCAPE2.0 block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace testsupport {

struct GifFrame {
    uint32_t delayCs = 0;
    uint32_t x = 0, y = 0, width = 0, height = 0;  // the rectangle the frame stored
    int transparent = -1;                          // the transparent index, -1 for none
    int disposal = 0;
    RgbImage canvas;  // the whole picture after the frame
};

struct Gif {
    uint32_t width = 0, height = 0;
    uint32_t colours = 0;  // entries of the global colour table
    int loops = -1;        // the NETSCAPE2.0 loop count; -1 without the block
    std::vector<GifFrame> frames;
};

std::optional<Gif> ReadGif(const std::filesystem::path& path, std::string* error);

// Decodes one frame's raw image data (minimum code size, sub-blocks) into
// `count` indexes (1 to 65535) through giflib: a second decoder for the LZW tests.
std::optional<std::vector<uint8_t>> DecodeGifCodes(uint32_t minCodeSize, const std::vector<uint8_t>& codes,
                                                   uint32_t count, std::string* error);

}  // namespace testsupport
