/*
 * Provides the services that picture readers share: storing failures, allocating and flipping
 * pixels, and handing the result to an ImgDesc. ResetDesc clears the descriptor and takes its file
 * name, memory and palette state into the object; a reader fills the object's own fields, and
 * Publish copies them out. The descriptor then holds pointers to pixels and palette that the
 * object still owns, so they end with its buffers. Fail passes its message through Record, which
 * keeps the text and drops the loaded file.
 */
#include "core/Img.h"

#include <cstdio>
#include <cstring>

unsigned g_wideNames = 0;
FaultTranslatorInstaller g_installFaultTranslator = nullptr;

void InstallFaultTranslator()
{
    if (g_installFaultTranslator)
        g_installFaultTranslator();
}

Img::Img() = default;

Img::~Img() { ReleaseAll(); }

Status Img::Read(ImgDesc*) { return Fail("This instance of Read() is not implemented"); }

void Img::ReleaseAll()
{
    CloseFile();
    colourIndexTable.Release();
    fileData.reset();
    cursor = nullptr;
    indexedPixels.reset();
    rgbPixels.reset();
    rowScratch.reset();
    for (auto& b : workBuffers)
        b.reset();
    unpackedData.reset();
}

int Img::CloseFile()
{
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    return 0;
}

Status Img::FailV(const char* format, va_list args)
{
    return Record(Status::FormatV(format, args));
}

Status Img::Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    Status failure = FailV(format, args);
    va_end(args);
    return failure;
}

Status Img::Record(Status result)
{
    if (result.ok())
        return result;
    errorText = result.text();
    errorFile = fileName;
    // With fileData null, FileBytes returns an empty reader, so a step that runs after a failure
    // reads zeros rather than freed memory. Pixels already allocated stay.
    fileData.reset();
    cursor = nullptr;
    CloseFile();
    return result;
}

Status Img::CheckDimensions()
{
    if (width == 0)
        return Fail("Image has width 0");
    if (height == 0)
        return Fail("Image has height 0");
    return Status::Ok();
}

Status Img::AllocatePixels(uint32_t bytes)
{
    // Widened to 64 bits before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the
    // limit. The test comes before the allocation, so a refused picture costs no memory.
    if (maxPixels != 0 && uint64_t(width) * height > maxPixels) {
        overPixelLimit = true;
        return Fail("Picture too large: %u x %u pixels", unsigned(width), unsigned(height));
    }
    const size_t size = size_t(bytes) + 4;
    ByteBuffer block = AllocateBytes(size);
    if (!block)
        return Fail("Could not allocate buffer of size %u", unsigned(bytes + 4u));
    if (bitsPerPixel <= 8)
        indexedPixels = std::move(block);
    else
        rgbPixels = std::move(block);
    return Status::Ok();
}

Status Img::FlipVertical(int mask)
{
    struct Plane {
        int bit;
        uint8_t* data;
        size_t lineLength;
    };
    // Lines are taken as unpadded, with 1 or 3 bytes per pixel. A mask of -1 has both bits set and
    // so selects both planes; null ones are skipped.
    const Plane planes[2] = {{1, indexedPixels.get(), size_t(width)}, {2, rgbPixels.get(), size_t(width) * 3}};
    for (const Plane& p : planes) {
        if (!(mask & p.bit) || !p.data || height < 2)
            continue;
        rowScratch = AllocateBytes(p.lineLength);
        if (!rowScratch)
            return Fail("Could not allocate buffer of size %u", unsigned(p.lineLength));
        uint8_t* top = p.data;
        uint8_t* bottom = p.data + (size_t(height) - 1) * p.lineLength;
        while (top < bottom) {
            std::memcpy(rowScratch.get(), top, p.lineLength);
            std::memcpy(top, bottom, p.lineLength);
            std::memcpy(bottom, rowScratch.get(), p.lineLength);
            top += p.lineLength;
            bottom -= p.lineLength;
        }
        rowScratch.reset();
    }
    return Status::Ok();
}

uint32_t Img::FrameDelayMs(uint32_t) const { return 0; }

Status Img::ShowFrame(ImgDesc*, uint32_t index)
{
    if (index == 0)
        return Status::Ok();
    return Fail("No frame %u in a still picture", unsigned(index));
}

void Img::ResetDesc(ImgDesc* desc)
{
    std::filesystem::path name = std::move(desc->fileName);
    ImgBytes bytes = std::move(desc->memory);
    ImgPaletteState* state = desc->paletteState;
    *desc = ImgDesc{};
    desc->fileName = std::move(name);
    desc->memory = bytes;
    memory = std::move(bytes);
    desc->paletteState = state;
    desc->aspectX = desc->aspectY = 1;
    desc->reducedAspectX = desc->reducedAspectY = 0;
    paletteState = state;
    fileName = desc->fileName;
}

void Img::Publish(ImgDesc* desc, const char* text)
{
    if (hasPalette) {
        paletteSize = int32_t(filePaletteSize);
    } else {
        filePaletteSize = 0;
        paletteSize = 0;
    }
    desc->fileSize = fileSize;
    desc->width = width;
    desc->height = height;
    desc->palette = hasPalette ? palette : nullptr;
    desc->indexedPixels = indexedPixels.get();
    desc->rgbPixels = rgbPixels.get();
    desc->paletteSize = hasPalette ? uint32_t(paletteSize) : 0;
    desc->maxIndex = desc->maxRgb = desc->uniqueColoursIndexed = desc->uniqueColoursRgb = 0;

    uint8_t lo = 0, hi = 0;
    // Offsets 2, 1, 0 pick red, green and blue from palette entries stored as blue, green, red, 0.
    // The stride is 4 for those entries and 3 for pixels.
    if (desc->palette)
        desc->greyscale =
            IsGreyscale(reinterpret_cast<const uint8_t*>(palette), desc->paletteSize, 2, 1, 0, 4, &lo, &hi);
    else if (rgbPixels)
        desc->greyscale = IsGreyscale(rgbPixels.get(), width * height, 2, 1, 0, 3, &lo, &hi);
    else
        desc->greyscale = 0;

    desc->aspectX = int32_t(aspectX);
    desc->aspectY = int32_t(aspectY);
    const uint32_t g = Gcd(aspectX, aspectY);
    desc->reducedAspectX = g ? int32_t(aspectX) / int32_t(g) : 0;
    desc->reducedAspectY = g ? int32_t(aspectY) / int32_t(g) : 0;
    desc->resolutionType = resolutionType;
    desc->wideNames = g_wideNames;
    SetDescription(text);
}

Status Img::PublishTrueColour(ImgDesc* desc, const char* text)
{
    fileData.reset();
    cursor = nullptr;
    indexedPixels.reset();
    TRY(FlipVertical(-1));
    // Cleared before Publish, which would otherwise hand out the palette and judge greyscale from
    // it instead of from the pixels.
    hasPalette = 0;
    Publish(desc, text);
    return Status::Ok();
}

void Img::SetDescription(const char* text)
{
    if (!text)
        return;
    // Cuts the text to 31 characters plus the terminator. Text made only of spaces ends up empty,
    // which GetTypeInfo reports as null.
    std::snprintf(description, sizeof description, "%s", text);
    size_t n = std::strlen(description);
    while (n > 0 && description[n - 1] == ' ')
        description[--n] = 0;
}

void Img::GetTypeInfo(uint8_t* paletteBitsOut, const char** typeNameOut, const char** descriptionOut) const
{
    if (paletteBitsOut)
        *paletteBitsOut = paletteBits;
    if (typeNameOut)
        *typeNameOut = typeName;
    if (descriptionOut)
        *descriptionOut = description[0] ? description : nullptr;
}

uint32_t Gcd(uint32_t a, uint32_t b)
{
    // 320 and 200 go through (200, 120), (120, 80), (80, 40) and (40, 0), giving 40. A smaller
    // first value is just swapped in the first round.
    while (b != 0) {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

int IsGreyscale(const uint8_t* data, uint32_t count, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t stride,
                uint8_t* min, uint8_t* max)
{
    // No elements counts as not greyscale. min and max are written only when the result is 1.
    if (count == 0 || i0 >= stride || i1 >= stride || i2 >= stride)
        return 0;
    uint8_t lo = 255, hi = 0;
    for (uint32_t k = 0; k < count; ++k) {
        const uint8_t* e = data + size_t(k) * stride;
        if (e[i0] != e[i1] || e[i1] != e[i2])
            return 0;
        lo = std::min(lo, e[i0]);
        hi = std::max(hi, e[i0]);
    }
    if (min)
        *min = lo;
    if (max)
        *max = hi;
    return 1;
}

std::string GetExtension(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return {};
    // Starts at the last dot, so a.tar.gz gives .gz, and a name whose only dot comes first is
    // returned whole, up to 255 characters.
    return name.substr(dot).substr(0, 255);
}

// extensionOut needs room for 256 bytes: up to 255 characters and the terminator.
void GetExtension(const std::filesystem::path& path, char* extensionOut)
{
    const std::string ext = GetExtension(path);
    std::memcpy(extensionOut, ext.c_str(), ext.size() + 1);
}
