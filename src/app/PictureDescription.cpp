/*
 * Turns an opened picture into data for display: the dialog's inputs, its rows as JSON, and
 * one-line JSON reports for pictures that opened or failed. It runs after LoadPicture and reads
 * what that left in the picture, its descriptor and its palette state, changing none of them. The
 * JSON objects keep their key order and are serialised with bad bytes replaced.
 */
#include "app/PictureDescription.h"

#include <vector>

#include <nlohmann/json.hpp>

#include "app/FrameAnimation.h"
#include "core/Atari.h"
#include "core/ImgClasses.h"
#include "depack/Depack.h"

// The colour count is what LoadPicture stored, which a load with shownColoursOnly leaves
// untouched. The cycling counts come from the caller's object, which therefore has to belong to
// the same picture.
InfoInputs DescribePicture(const OpenedPicture& p, const std::filesystem::path& fullPath, const ColourCycling& cycling,
                           uint32_t zoom, bool animationsOn)
{
    const ImgDesc& d = p.desc;
    InfoInputs in;
    in.fileNamePart = fullPath.filename().string();
    in.fullPath = fullPath.string();
    in.packer = p.paletteState.packer;
    in.fileSize = d.fileSize;
    in.unpackedSize = p.unpackedSize;
    in.aspectX = d.aspectX;
    in.aspectY = d.aspectY;
    in.reducedAspectX = d.reducedAspectX;
    in.reducedAspectY = d.reducedAspectY;
    in.resolutionType = d.resolutionType;
    in.width = d.width;
    in.height = d.height;
    in.zoom = zoom;
    in.shownUniqueColours = p.shownUniqueColours;
    in.greyscale = d.greyscale != 0;
    in.paletteBits = p.paletteBits;
    in.numberOfPalettes = cycling.numberOfPalettes;
    in.rangeCount = cycling.rangeCount;
    in.animationsOn = animationsOn;
    in.classCode = p.classCode ? p.classCode : "";
    in.classDescription = p.classDescription ? p.classDescription : "";
    in.rawPaletteIndex = p.paletteState.rawPaletteIndex;
    return in;
}

std::vector<ColourRange> CyclingRanges(const ImgPaletteState& state)
{
    std::vector<ColourRange> ranges;
    for (const ColourRange& r : state.ranges) {
        // The same test as OpenedPicture::animated(), so the list is empty exactly when that
        // returns false. An unusable range ends the list: periods 50, 0, 80 give one range, not
        // two.
        if (r.periodMs == 0 || r.low > r.high)
            break;
        ranges.push_back(r);
    }
    return ranges;
}

// Codes lack the prefix that the table's names carry, so it is put in front before comparing. The
// first match wins; no match, or one without a display name, gives an empty string.
std::string ClassDisplayName(const char* classCode)
{
    const std::string className = std::string("Img") + (classCode ? classCode : "");
    const char* displayName = nullptr;
    const char* name = nullptr;
    for (uint32_t i = 0; GetImgClassEntry(i, &displayName, nullptr, &name, nullptr); ++i)
        if (name && className == name)
            return displayName ? displayName : "";
    return {};
}

namespace {

// Codes from kPackerCount up fall back to entry 0 instead of reading past the table.
const char* PackerName(uint8_t packer) { return PackerNames[packer < kPackerCount ? packer : 0]; }

// File names and texts from files need not be UTF-8; bad bytes become U+FFFD.
// Keys keep the order they are written in, so that lines read alike.
using Json = nlohmann::ordered_json;
std::string JsonLine(const Json& object)
{
    // Indent -1 keeps the object on one line, and line breaks inside strings are escaped. The
    // library's default error handler would throw on bad UTF-8.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace

std::string DescribePictureJson(const std::string& input, const std::filesystem::path& fullPath,
                                const OpenedPicture& picture, const std::string& container, const std::string& member)
{
    const ImgDesc& desc = picture.desc;
    const ImgPaletteState& state = picture.paletteState;
    // Made an array explicitly so that a picture without ranges prints [] and not null.
    Json ranges = Json::array();
    for (const ColourRange& r : CyclingRanges(state))
        ranges.push_back({{"periodMs", r.periodMs}, {"low", r.low}, {"high", r.high}, {"direction", r.direction}});
    // A missing description is written as null but a missing class code as "". Without an image
    // the picture counts as 1 frame lasting 0 ms.
    Json object = {
        {"file", input},
        {"ok", true},
        {"fullName", fullPath.string()},
        {"className", std::string("Img") + (picture.classCode ? picture.classCode : "")},
        {"classCode", picture.classCode ? picture.classCode : ""},
        {"description", picture.classDescription ? Json(picture.classDescription) : nullptr},
        {"displayName", ClassDisplayName(picture.classCode)},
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
        {"frames", picture.image ? picture.image->FrameCount() : 1u},
        {"durationMs", picture.image ? FrameDurationMs(*picture.image) : 0},
    };
    // A member passed without a container is left out.
    if (!container.empty()) {
        object["container"] = container;
        object["member"] = member;
    }
    return JsonLine(object);
}

std::string DescribeFailureJson(const std::string& input, const std::string& error)
{
    return JsonLine({{"file", input}, {"ok", false}, {"error", error}});
}

std::string InformationRowsJson(const InfoInputs& in)
{
    // Labels and fields are paired by index, so kInfoRows has to keep the order of
    // ImageInformationFields.
    const std::array<std::string, 11> fields = ImageInformationFields(in);
    Json rows = Json::array();
    for (size_t i = 0; i < fields.size(); ++i)
        rows.push_back({kInfoRows[i].label, fields[i]});
    return rows.dump(-1, ' ', false, Json::error_handler_t::replace);
}
