#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/ColourCycling.h"
#include "app/FrameAnimation.h"
#include "app/OpenFlow.h"
#include "app/Viewer.h"
#include "app/ViewerText.h"
#include "cli/Convert.h"
#include "core/Atari.h"
#include "core/ImgClasses.h"
#include "depack/Depack.h"

namespace {

// The class's display name from the class table ("DEGAS Uncompressed").
std::string DisplayNameOf(const char* classCode)
{
    const std::string className = std::string("Img") + (classCode ? classCode : "");
    const char* displayName = nullptr;
    const char* name = nullptr;
    for (uint32_t i = 0; GetImgClassEntry(i, &displayName, nullptr, &name, nullptr); ++i)
        if (name && className == name)
            return displayName ? displayName : "";
    return {};
}

const char* PackerName(uint8_t packer) { return PackerNames[packer < kPackerCount ? packer : 0]; }

// The frames of the picture: 1 for a still one.
uint32_t FrameCountOf(const OpenedPicture& picture) { return picture.image ? picture.image->FrameCount() : 1; }

// The colour-cycling ranges up to the first empty one, as the viewer reads them.
std::vector<ColourRange> CyclingRanges(const ImgPaletteState& state)
{
    std::vector<ColourRange> ranges;
    for (const ColourRange& r : state.ranges) {
        if (r.periodMs == 0 || r.low > r.high)
            break;
        ranges.push_back(r);
    }
    return ranges;
}

// The Image information dialog's eleven rows, then what the dialog leaves
// out: the class's display name, the palette size, the raw palette index and
// the colour-cycling ranges.
std::string DescribeText(const std::filesystem::path& fullPath,
                         const OpenedPicture& picture)
{
    const ImgDesc& desc = picture.desc;
    const ImgPaletteState& state = picture.paletteState;
    ColourCycling cycling;
    if (desc.indexedPixels) {
        ColourTable table{};
        SetUpColourCycling(desc, state, cycling, table);
    }
    // The text goes to a terminal: the name's control characters are escaped.
    const InfoInputs in = DescribePicture(picture, std::filesystem::path(ForTerminal(fullPath.string())), cycling, 100, true);

    std::string text;
    const std::array<std::string, 11> fields = ImageInformationFields(in);
    for (size_t i = 0; i < fields.size(); ++i)
        text += std::string(kInfoRows[i].label) + " " + fields[i] + "\n";
    text += "Format: " + DisplayNameOf(picture.classCode) + "\n";
    text += FormatText(1023, "Palette size: %u\n", desc.paletteSize);
    text += FormatText(1023, "Raw palette index: %ld\n", long(state.rawPaletteIndex));
    text += FormatText(1023, "Frames: %u (%llu ms)\n", FrameCountOf(picture),
                       static_cast<unsigned long long>(picture.image ? FrameDurationMs(*picture.image) : 0));
    const std::vector<ColourRange> ranges = CyclingRanges(state);
    if (ranges.empty())
        text += "Colour ranges: none\n";
    for (size_t i = 0; i < ranges.size(); ++i)
        text += FormatText(1023, "Colour range %zu: low %u, high %u, period %u ms, direction %+d\n", i + 1,
                           unsigned(ranges[i].low), unsigned(ranges[i].high), unsigned(ranges[i].periodMs),
                           int(ranges[i].direction));
    return text + "\n";
}

// File names and texts from files need not be UTF-8; bad bytes become U+FFFD.
// Keys keep the order they are written in, so that lines read alike.
using Json = nlohmann::ordered_json;
std::string JsonLine(const Json& object)
{
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::string DescribeJson(const std::string& input, const std::filesystem::path& fullPath,
                         const OpenedPicture& picture)
{
    const ImgDesc& desc = picture.desc;
    const ImgPaletteState& state = picture.paletteState;
    Json ranges = Json::array();
    for (const ColourRange& r : CyclingRanges(state))
        ranges.push_back({{"periodMs", r.periodMs}, {"low", r.low}, {"high", r.high}, {"direction", r.direction}});
    return JsonLine({
        {"file", input},
        {"ok", true},
        {"fullName", fullPath.string()},
        {"className", std::string("Img") + (picture.classCode ? picture.classCode : "")},
        {"classCode", picture.classCode ? picture.classCode : ""},
        {"description", picture.classDescription ? Json(picture.classDescription) : nullptr},
        {"displayName", DisplayNameOf(picture.classCode)},
        {"width", desc.width},
        {"height", desc.height},
        {"paletteSize", desc.paletteSize},
        {"uniqueColours", picture.shownUniqueColours},
        {"paletteBits", picture.paletteBits},
        {"greyscale", desc.greyscale != 0},
        {"aspectX", desc.aspectX},
        {"aspectY", desc.aspectY},
        {"reducedAspectX", desc.reducedAspectX},
        {"reducedAspectY", desc.reducedAspectY},
        {"resolutionType", desc.resolutionType},
        {"resolutionTypeName", ResolutionTypeName(desc.resolutionType)},
        {"packer", state.packer},
        {"packerName", PackerName(state.packer)},
        {"fileSize", desc.fileSize},
        {"unpackedSize", picture.unpackedSize},
        {"rawPaletteIndex", state.rawPaletteIndex},
        {"colourRanges", ranges},
        {"frames", FrameCountOf(picture)},
        {"durationMs", picture.image ? FrameDurationMs(*picture.image) : 0},
    });
}

}  // namespace

std::string DescribePicture(const std::string& input, const std::filesystem::path& fullPath,
                            const OpenedPicture& picture, bool json)
{
    return json ? DescribeJson(input, fullPath, picture) : DescribeText(fullPath, picture);
}

std::string DescribeFailure(const std::string& input, const std::string& error)
{
    return JsonLine({{"file", input}, {"ok", false}, {"error", error}});
}

std::string ListFormats()
{
    struct Row {
        std::string className, version, displayName, patterns;
    };
    std::vector<Row> rows;
    size_t nameWidth = 0, displayWidth = 0;
    const char *displayName = nullptr, *filePattern = nullptr, *className = nullptr;
    uint32_t version = 0;
    for (uint32_t i = 0; GetImgClassEntry(i, &displayName, &filePattern, &className, &version); ++i) {
        rows.push_back({className ? className : "", FormatImgVersion(version), displayName ? displayName : "",
                        filePattern ? filePattern : ""});
        nameWidth = std::max(nameWidth, rows.back().className.size());
        displayWidth = std::max(displayWidth, rows.back().displayName.size());
    }
    std::string text;
    for (const Row& row : rows) {
        text += row.className + std::string(nameWidth - row.className.size() + 1, ' ') + row.version + "  ";
        text += row.displayName + std::string(displayWidth - row.displayName.size() + 2, ' ') + row.patterns + "\n";
    }
    return text;
}
