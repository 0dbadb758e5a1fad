#include "app/OpenFlow.h"

#include <cstdio>
#include <system_error>

#include "app/FaultTranslator.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

int InitQuorrelImageCore() { return InitImgClasses(1, FindQuorrelEntryPoint); }

namespace {

OpenResult Failure(const char* format, const Img& image)
{
    std::string text = format;
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, image.errorText);
    return {OpenStatus::Failed, text};
}

}  // namespace

uint32_t PaletteIsGreyscale(const ImgDesc& desc)
{
    uint8_t lo = 0, hi = 0;
    return desc.palette ? uint32_t(IsGreyscale(reinterpret_cast<const uint8_t*>(desc.palette), desc.paletteSize, 2,
                                               1, 0, 4, &lo, &hi))
                        : 0;
}

namespace {

OpenResult TooLarge(const char* format, uint32_t width, uint32_t height)
{
    char text[128];
    std::snprintf(text, sizeof text, format ? format : kNoDisplayBitmapText, width, height);
    return {OpenStatus::Failed, text};
}

}  // namespace

OpenResult LoadPicture(const std::filesystem::path& fullPath, OpenedPicture& picture, uint64_t maxPixels,
                       const char* tooLargeFormat, ImgBytes memory)
{
    picture.image.reset();
    picture.paletteState.Clear();
    picture.desc = ImgDesc{};
    picture.desc.fileName = fullPath;
    picture.desc.memory = std::move(memory);
    picture.desc.paletteState = &picture.paletteState;

    std::string pending;
    ImgClaim claim;
    picture.image = ChooseImgClass(&picture.desc, &pending, &claim);
    if (!picture.image)
        return {OpenStatus::UnknownFormat, pending};
    // What cannot be shown is not decoded, when the header tells its size:
    // the largest high-colour pictures take gigabytes.
    if (maxPixels != 0 && uint64_t(claim.width) * claim.height > maxPixels)
        return TooLarge(tooLargeFormat, claim.width, claim.height);
    Img& image = *picture.image;
    ImgDesc& desc = picture.desc;

    image.ResetDesc(&desc);
    // The class choice may have run trial reads into the same palette state.
    picture.paletteState.ClearReaderOutput();
    picture.paletteState.rawResolution = picture.rawResolution;
    picture.unpackedSize = picture.paletteState.packer != 0 ? image.unpackedSize : 0;
    image.maxPixels = maxPixels;
    if (!image.Read(&desc)) {
        if (image.overPixelLimit)
            return TooLarge(tooLargeFormat, image.width, image.height);
        return Failure("Read failed: %s", image);
    }

    if (picture.shownColoursOnly) {
        image.GetTypeInfo(&picture.paletteBits, &picture.classCode, &picture.classDescription);
        return {};
    }
    // A true-colour animation stays true colour: its later frames are
    // published as the first was.
    if (!desc.indexedPixels && image.FrameCount() <= 1) {
        if (!image.ReduceColours(&desc))
            return Failure("Colour reduction failed: %s", image);
        if (desc.indexedPixels && !image.DiscardPixels(&desc, 2))
            return Failure("Image discard failed: %s", image);
    }
    if (desc.indexedPixels) {
        // Colour cycling and later frames index the palette as the file
        // does: its entries are neither removed nor reordered.
        if (picture.animated() || image.FrameCount() > 1) {
            if (desc.uniqueColoursIndexed == 0 && !image.CountColours(&desc, 1))
                return Failure("Counting colours failed: %s", image);
        } else {
            if (picture.paletteState.rawPaletteIndex == -1) {
                // Both steps with one pass over the pixels; only the first can fail.
                if (!image.RemoveRedundantColoursAndSort(&desc, 1))
                    return Failure("Removing redundant colours from the palette failed: %s", image);
            } else if (!image.CountColours(&desc, 1)) {
                return Failure("Counting colours failed: %s", image);
            }
            desc.greyscale = PaletteIsGreyscale(desc);
        }
        picture.shownUniqueColours = desc.uniqueColoursIndexed;
    } else {
        picture.shownUniqueColours = desc.uniqueColoursRgb;
    }
    image.GetTypeInfo(&picture.paletteBits, &picture.classCode, &picture.classDescription);
    return {};
}

OpenResult OpenPictureFile(const std::filesystem::path& name, std::filesystem::path& fullPath, OpenedPicture& picture,
                           uint64_t maxPixels, const char* tooLargeFormat)
{
    // The system's reason when the name leads to no readable file (missing,
    // a link loop, no permission) or to something that is not a file at all.
    std::string reason;
    std::FILE* file = OpenInputFile(name, &reason);
    if (!file)
        return {OpenStatus::NoFile, reason};
    std::fclose(file);
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(name, ec);
    if (ec || full.empty())
        return {OpenStatus::NoFile, ec ? ec.message() : std::string("Invalid file name")};
    fullPath = full.lexically_normal();

    // A processor fault anywhere in the image core becomes a failed read.
    OpenResult result;
    std::string fault;
    if (!RunFaultGuarded([&] { result = LoadPicture(fullPath, picture, maxPixels, tooLargeFormat); }, &fault))
        result = {OpenStatus::Failed, "Read failed: " + fault};
    return result;
}

OpenResult OpenPictureBytes(const std::filesystem::path& name, ImgBytes bytes, OpenedPicture& picture,
                            uint64_t maxPixels, const char* tooLargeFormat)
{
    if (!bytes)
        bytes = std::make_shared<const std::vector<uint8_t>>();
    OpenResult result;
    std::string fault;
    if (!RunFaultGuarded([&] { result = LoadPicture(name, picture, maxPixels, tooLargeFormat, bytes); }, &fault))
        result = {OpenStatus::Failed, "Read failed: " + fault};
    return result;
}
