#include "app/OpenFlow.h"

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

OpenResult LoadPicture(const std::filesystem::path& fullPath, OpenedPicture& picture)
{
    picture.image.reset();
    picture.paletteState.Clear();
    picture.desc = ImgDesc{};
    picture.desc.fileName = fullPath;
    picture.desc.paletteState = &picture.paletteState;

    std::string pending;
    picture.image = ChooseImgClass(&picture.desc, &pending);
    if (!picture.image)
        return {OpenStatus::UnknownFormat, pending};
    Img& image = *picture.image;
    ImgDesc& desc = picture.desc;

    image.ResetDesc(&desc);
    // The class choice may have run trial reads into the same palette state.
    picture.paletteState.ClearReaderOutput();
    picture.unpackedSize = picture.paletteState.packer != 0 ? image.unpackedSize : 0;
    if (!image.Read(&desc))
        return Failure("Read failed: %s", image);

    if (!desc.indexedPixels) {
        if (!image.ReduceColours(&desc))
            return Failure("Colour reduction failed: %s", image);
        if (desc.indexedPixels && !image.DiscardPixels(&desc, 2))
            return Failure("Image discard failed: %s", image);
    }
    if (desc.indexedPixels) {
        if (picture.animated()) {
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

OpenResult OpenPictureFile(const std::filesystem::path& name, std::filesystem::path& fullPath, OpenedPicture& picture)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(name, ec);
    if (ec || !std::filesystem::exists(status))
        return {OpenStatus::NoFile, "GetLongPathName() failed"};
    std::filesystem::path full = std::filesystem::absolute(name, ec);
    if (ec || full.empty())
        return {OpenStatus::NoFile, "GetFullPathName() failed"};
    fullPath = full.lexically_normal();

    // A processor fault anywhere in the image core becomes a failed read.
    OpenResult result;
    std::string fault;
    if (!RunFaultGuarded([&] { result = LoadPicture(fullPath, picture); }, &fault))
        result = {OpenStatus::Failed, "Read failed: " + fault};
    return result;
}
