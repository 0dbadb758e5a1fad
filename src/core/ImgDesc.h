// The records the viewer owns and shares with a picture object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

// One colour-cycling range of a palette.
struct ColourRange {
    uint32_t periodMs = 0;  // milliseconds between two steps of the rotation
    uint8_t low = 0;        // first palette index of the range
    uint8_t high = 0;       // last palette index of the range
    int8_t direction = 0;   // +1 or -1
};

// The viewer's palette and animation record. Readers write colour ranges,
// the packer number and the built-in palette number into it.
struct ImgPaletteState {
    int32_t rawPaletteIndex = -1;  // -1: own palette; else built-in palette number
    uint16_t animationSteps = 0;   // informative only (NEOchrome)
    uint8_t packer = 0;            // packer number, 0 when not packed
    // The list ends at the first entry whose periodMs is 0 or whose low > high.
    ColourRange ranges[256];
    // A bare screen, whose resolution only a guess can tell: before the read,
    // the resolution to read it in (0 low, 1 medium, 2 high; -1 to guess);
    // after it, the resolution read. Stays -1 for every other picture.
    int32_t rawResolution = -1;

    // Zero everything and mark "own palette", as the viewer does before a class choice.
    void Clear() { *this = ImgPaletteState{}; }
    // Forget what a reader wrote (ranges, steps, raw palette) but keep the packer.
    void ClearReaderOutput()
    {
        const uint8_t keep = packer;
        *this = ImgPaletteState{};
        packer = keep;
    }
};

// The record through which the viewer and a picture object talk. Pointers are
// borrowed from the Img that published them and stay valid until that Img is
// destroyed or the buffer is discarded.
// The bytes of a picture that is not a file of its own (a member of a disk
// image or archive, a file handed over by a browser or a host program).
using ImgBytes = std::shared_ptr<const std::vector<uint8_t>>;

struct ImgDesc {
    std::filesystem::path fileName;  // Read: file to read; Write: file to create
    // Read: when set, the file's bytes, read instead of the file system;
    // fileName then only names them (its extension counts as a file's does).
    ImgBytes memory;
    unsigned wideNames = 0;
    ImgPaletteState* paletteState = nullptr;
    uint32_t fileSize = 0;           // size on disk (packed size for a packed file)
    uint8_t* indexedPixels = nullptr;  // width*height bytes, bottom line first
    uint8_t* rgbPixels = nullptr;      // 3*width*height bytes B,G,R, bottom line first
    uint32_t* palette = nullptr;       // 256 entries 0x00RRGGBB
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t maxIndex = 0;
    uint32_t maxRgb = 0;
    uint32_t uniqueColoursIndexed = 0;
    uint32_t uniqueColoursRgb = 0;
    uint32_t paletteSize = 0;
    uint32_t greyscale = 0;
    int32_t aspectX = 1;
    int32_t aspectY = 1;
    int32_t reducedAspectX = 1;
    int32_t reducedAspectY = 1;
    uint8_t resolutionType = 0;  // 0 low, 1 medium, 2 high, 3 custom
};
