// The chunk directory of an IFF FORM and the picture layout its header
// chunks describe, shared by the IFF picture class and the ANIM class, whose
// frames are FORM ILBMs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ByteReader.h"

constexpr uint32_t kMaxRanges = 64;

// Where a chunk's data lies in the loaded file.
struct IffSpan {
    uint32_t at = 0;
    uint32_t length = 0;
    bool present = false;
};

// A colour-cycling range in CRNG form.
struct IffCyclingRange {
    uint32_t rate = 0;  // 16384 is 60 steps a second
    uint32_t flags = 0; // bit 0 active, bit 1 reverse
    uint8_t low = 0, high = 0;
};

// The chunk directory: references into the loaded file, nothing copied.
struct IffChunks {
    IffSpan bmhd, body, camg, cmap, sham;
    IffSpan dgbl, dpel, dloc, tvdc;  // FORM DEEP
    IffSpan pchg, rast, ctbl, beam;  // palettes that change from line to line
    IffSpan anhd, dlta;              // the frames of an ANIM
    IffCyclingRange ranges[kMaxRanges];
    uint32_t rangeCount = 0;
    uint32_t cmapColours = 0;
    char formType[5] = {};
};

// What the header chunks say about the picture.
struct IffLayout {
    enum class Form { Ilbm, Acbm, Pbm };
    IffChunks chunks;
    Form form = Form::Ilbm;
    uint32_t width = 0, height = 0, planes = 0, compression = 0, viewMode = 0;
    uint32_t rowBytes = 0;   // one plane row, rounded up to a word
    uint32_t lineBytes = 0;  // one line of the unpacked body, without its mask row
    uint32_t maskBytes = 0;  // the mask row behind each line, 0 without a mask
    uint32_t pixelBytes = 0; // of the pixel buffer: one byte per pixel, or three for true colour
    bool ham = false, ehb = false, lace = false, trueColour = false;
    bool masked = false;  // the BMHD announces a mask plane
    size_t formEnd = 0;  // where a top-level FORM ends in the file, 0 inside a group
    // VDAT bodies unpacked to lines of plane rows, as other bodies are,
    // instead of Atari screen memory: the frame buffer of an ANIM.
    bool planeLines = false;
};

// Fills the directory from the chunks of the FORM at `start` whose length
// (big-endian, behind its identifier) is `length`; false when it is not a
// valid IFF FORM or one of the chunks a picture is read from is damaged.
bool WalkIffForm(const ByteReader& r, size_t start, uint32_t length, IffChunks& c);
