// What is told about an opened picture: the Image information dialog's
// inputs, and the description `quorrel-convert --info --json` prints (also
// the web page's). No windows are involved here.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/ColourCycling.h"
#include "app/OpenFlow.h"
#include "app/ViewerText.h"

// What the Image information dialog shows for an opened picture.
InfoInputs DescribePicture(const OpenedPicture& picture, const std::filesystem::path& fullPath,
                           const ColourCycling& cycling, uint32_t zoom, bool animationsOn);

// The class's display name from the class table ("DEGAS Uncompressed").
std::string ClassDisplayName(const char* classCode);

// The colour-cycling ranges up to the first empty one, as the viewer reads them.
std::vector<ColourRange> CyclingRanges(const ImgPaletteState& state);

// One line of JSON (ending in a newline) describing the picture: `input` as
// given, the full name, class, size, palette, aspect, packer and colour
// ranges. Names and texts that are not UTF-8 have their bad bytes replaced by
// U+FFFD. A picture inside a disk image or archive also names its
// `container` and its `member` there (both empty for a file of its own).
std::string DescribePictureJson(const std::string& input, const std::filesystem::path& fullPath,
                                const OpenedPicture& picture, const std::string& container = {},
                                const std::string& member = {});
// The line for an input that did not open: {"file", "ok": false, "error"}.
std::string DescribeFailureJson(const std::string& input, const std::string& error);
// The Image information dialog's rows as one JSON array of [label, text] pairs.
std::string InformationRowsJson(const InfoInputs& in);
