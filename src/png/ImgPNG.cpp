/*
 * Recognises PNG data from its first bytes alone and hands that test, with the names and file
 * pattern, to the class table.
 */
#include "png/ImgPNG.h"

#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "png/PngSignature.h"

int32_t DetectPNG(const uint8_t* data, uint32_t available)
{
    const ByteReader r(data, available);
    // Checked first, so the reads below, up to byte 15, stay inside the data.
    if (available < 28 || !r.matches(0, reinterpret_cast<const char*>(kPngSignature), 8))
        return 0;
    // The signature fills bytes 0 to 7, so the first chunk's length is at 8, its type at 12.
    return r.u32be(8) == 13 && r.matches(12, "IHDR", 4) ? 1000 : 0;
}

ImgClassInfo* GetImgClassInfoPNG(ImgClassInfo* info)
{
    return ProvideImgClass<ImgPNG>(info, {.displayName = "Portable Network Graphics",
                                          .filePattern = "*.png",
                                          .className = "ImgPNG",
                                          .version = ImgVersion(1, 11),
                                          .detect = DetectEntry<DetectPNG>});
}
