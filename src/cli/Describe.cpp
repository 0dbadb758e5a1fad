/*
 * Builds the texts that describe pictures and picture classes. DescribePicture passes JSON
 * requests on to the shared JSON writer and has DescribeText compose the plain form from the
 * dialog's fields, followed by further lines taken from the picture's description and palette
 * state. ListFormats works apart from these, walking the class table and laying it out in columns.
 * The functions return strings and print nothing themselves.
 */
#include <algorithm>

#include "app/ColourCycling.h"
#include "app/FrameAnimation.h"
#include "app/OpenFlow.h"
#include "app/PictureDescription.h"
#include "app/Viewer.h"
#include "app/ViewerText.h"
#include "cli/Convert.h"
#include "core/Atari.h"
#include "core/ImgClasses.h"
#include "depack/Depack.h"

namespace {

// The Image information dialog's eleven rows, then what the dialog leaves
// out: the class's display name, the palette size, the raw palette index and
// the colour-cycling ranges.
std::string DescribeText(const std::filesystem::path& fullPath,
                         const OpenedPicture& picture, const InnerPicture* inner)
{
    const ImgDesc& desc = picture.desc;
    const ImgPaletteState& state = picture.paletteState;
    ColourCycling cycling;
    // Cycling is set up for indexed pixels alone; otherwise `cycling` goes on in its default
    // state. The colour table is needed for the call, but its contents are not read here.
    if (desc.indexedPixels) {
        ColourTable table{};
        SetUpColourCycling(desc, state, cycling, table);
    }
    // The text goes to a terminal: the name's control characters are escaped.
    InfoInputs in = DescribePicture(picture, std::filesystem::path(ForTerminal(fullPath.string())), cycling, 100, true);
    // An inner picture is named with its container: DISK.MSA/PICS/TREE.PI1.
    if (inner)
        in.fileNamePart = ForTerminal(std::filesystem::path(inner->container).filename().string() + "/" + inner->member);

    std::string text;
    // Labels and values are paired by index, so kInfoRows and ImageInformationFields must keep the
    // same order.
    const std::array<std::string, 11> fields = ImageInformationFields(in);
    for (size_t i = 0; i < fields.size(); ++i)
        text += std::string(kInfoRows[i].label) + " " + fields[i] + "\n";
    text += "Format: " + ClassDisplayName(picture.classCode) + "\n";
    text += FormatText(1023, "Palette size: %u\n", desc.paletteSize);
    text += FormatText(1023, "Raw palette index: %ld\n", long(state.rawPaletteIndex));
    // A picture without an image object counts as one frame lasting 0 ms.
    text += FormatText(1023, "Frames: %u (%llu ms)\n", picture.image ? picture.image->FrameCount() : 1u,
                       static_cast<unsigned long long>(picture.image ? FrameDurationMs(*picture.image) : 0));
    const std::vector<ColourRange> ranges = CyclingRanges(state);
    if (ranges.empty())
        text += "Colour ranges: none\n";
    // Ranges are numbered from 1 in the text, and %+d shows the direction's sign even when it is
    // positive.
    for (size_t i = 0; i < ranges.size(); ++i)
        text += FormatText(1023, "Colour range %zu: low %u, high %u, period %u ms, direction %+d\n", i + 1,
                           unsigned(ranges[i].low), unsigned(ranges[i].high), unsigned(ranges[i].periodMs),
                           int(ranges[i].direction));
    // The extra newline leaves a blank line after each picture when several descriptions follow
    // one another.
    return text + "\n";
}

}  // namespace

std::string DescribePicture(const std::string& input, const std::filesystem::path& fullPath,
                            const OpenedPicture& picture, bool json, const InnerPicture* inner)
{
    // Empty container and member strings stand for a picture that is not inside a container.
    return json ? DescribePictureJson(input, fullPath, picture, inner ? inner->container : std::string(),
                                      inner ? inner->member : std::string())
                : DescribeText(fullPath, picture, inner);
}

std::string DescribeFailure(const std::string& input, const std::string& error)
{
    return DescribeFailureJson(input, error);
}

// Needs two passes, because the column widths are known only once every row has been read. The
// first copies the entries and records the longest class and display names; the second pads to
// those widths.
std::string ListFormats()
{
    struct Row {
        std::string className, version, displayName, patterns;
    };
    std::vector<Row> rows;
    size_t nameWidth = 0, displayWidth = 0;
    const char *displayName = nullptr, *filePattern = nullptr, *className = nullptr;
    uint32_t version = 0;
    // The index runs until GetImgClassEntry returns false, so the table's length is not needed
    // here.
    for (uint32_t i = 0; GetImgClassEntry(i, &displayName, &filePattern, &className, &version); ++i) {
        // A null pointer becomes an empty string, as std::string must not be built from null.
        rows.push_back({className ? className : "", FormatImgVersion(version), displayName ? displayName : "",
                        filePattern ? filePattern : ""});
        nameWidth = std::max(nameWidth, rows.back().className.size());
        displayWidth = std::max(displayWidth, rows.back().displayName.size());
    }
    std::string text;
    for (const Row& row : rows) {
        // Pads to the longest name plus one space: with a width of 8, a name of 5 characters gets
        // 4 spaces. The subtraction cannot go below zero, since nameWidth is the maximum over
        // these same rows. The version is not padded, so the columns after it line up only while
        // versions are equally long.
        text += row.className + std::string(nameWidth - row.className.size() + 1, ' ') + row.version + "  ";
        text += row.displayName + std::string(displayWidth - row.displayName.size() + 2, ' ') + row.patterns + "\n";
    }
    return text;
}
