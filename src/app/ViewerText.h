// Texts the viewer shows: grouped numbers, the status-bar parts, the title,
// the error box, the Image information fields and the About lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Decimal digits with a comma between groups of three: 1,000,000.
std::string FormatGroupedNumber(uint64_t value);

// A size multiplied by zoom / 100 in double precision, truncated toward zero.
uint32_t ZoomedSize(uint32_t size, uint32_t zoom);
// "" at zoom 100, else "  (zoomed to %lu x %lu)".
std::string ZoomSuffix(uint32_t width, uint32_t height, uint32_t zoom);

// The four status-bar parts.
std::string StatusPartSize(uint32_t width, uint32_t height, uint32_t shownUniqueColours, uint32_t zoom);
std::string StatusPartFileSize(uint32_t fileSize);
std::string StatusPartAnimation(uint32_t numberOfPalettes, bool animationsOn);
// Status-bar part 2 for a picture of several frames: "Frame N of M", with " (stopped)"
// while it does not play. `index` counts from 0.
std::string StatusPartFrame(uint32_t index, uint32_t count, bool playing);
std::string StatusPartAspect(int32_t aspectX, int32_t aspectY);

inline constexpr const char* kProgramName = "Quorrel";
// "Quorrel - <file name>".
std::string WindowTitle(const std::string& fileNamePart);

// The error box's text: the message with the added full stop, below the file
// name and two empty lines when a file name is known.
std::string ErrorBoxText(const std::string& fileName, const std::string& messageWithStop);

// printf into a std::string, cut at `limit` characters.
std::string FormatText(size_t limit, const char* format, ...) __attribute__((format(printf, 2, 3)));

// "Version 1.0.0 (x86-64) of 26-Dec-2026": the build's version, the
// processor it was built for and the day it was configured.
std::string VersionLine();
// About dialog.
std::string AboutHeading();  // two lines
std::string AboutNotice();   // two lines
// "Tovrin's %s class %u.%02u" lines: the base classes, an empty line, then
// every class of the class table in its order.
std::vector<std::string> AboutClassLines();

// Image information dialog: labels and field numbers, in row order.
struct InfoRow {
    const char* label;
    int field;
};
inline constexpr std::array<InfoRow, 11> kInfoRows = {{
    {"File name:", 1006},
    {"Full name:", 1007},
    {"File packer:", 1015},
    {"File size:", 1014},
    {"Aspect ratio:", 1016},
    {"Resolution type:", 1008},
    {"Image size:", 1009},
    {"Number of unique colours:", 1010},
    {"Colour mode:", 1011},
    {"Number of palettes:", 1012},
    {"Image class:", 1013},
}};

// What the Image information dialog describes.
struct InfoInputs {
    std::string fileNamePart;
    std::string fullPath;
    uint8_t packer = 0;
    uint32_t fileSize = 0;
    uint32_t unpackedSize = 0;
    int32_t aspectX = 1, aspectY = 1, reducedAspectX = 1, reducedAspectY = 1;
    uint8_t resolutionType = 0;
    uint32_t width = 0, height = 0, zoom = 100;
    uint32_t shownUniqueColours = 0;
    bool greyscale = false;
    uint8_t paletteBits = 0;
    uint32_t numberOfPalettes = 0;
    uint32_t rangeCount = 0;
    bool animationsOn = true;
    std::string classCode;
    std::string classDescription;  // empty without a sub-description
    int32_t rawPaletteIndex = -1;
};
// The eleven field texts, in the order of kInfoRows.
std::array<std::string, 11> ImageInformationFields(const InfoInputs& in);
