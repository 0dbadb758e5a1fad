/*
 * Judges from palette words whether a picture has STE colour, and finishes pictures whose pixels
 * are already converted: colours are decoded first, then the file data is released and the picture
 * published.
 */
#include "formats/PaletteWords.h"

#include "core/Atari.h"

bool IsStePalette(const ByteReader& words, uint32_t count)
{
    bool steBits = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t w = words.u16be(2 * size_t(i));
        // One such word rejects the whole palette, even after STE bits were found: 0x0888 then
        // 0x1000 gives false.
        if (w & 0xF000)
            return false;
        steBits = steBits || (w & 0x0888) != 0;
    }
    return steBits;
}

Status PublishDecodedPalette(Img& img, ImgDesc* desc, uint32_t count, uint8_t paletteBits)
{
    img.paletteBits = paletteBits;
    img.bitsPerPixel = paletteBits;
    img.filePaletteSize = count;
    img.fileData.reset();
    img.cursor = nullptr;
    TRY(img.FlipVertical(-1));
    img.hasPalette = 1;
    img.Publish(desc, nullptr);
    return Status::Ok();
}

Status PublishWithPaletteWords(Img& img, ImgDesc* desc, const ByteReader& words, uint32_t count, bool ste)
{
    // The upper bound keeps the loop inside 256 palette entries.
    if (!words.has(0, 2 * size_t(count)) || count > 256)
        return img.Fail("Not a valid %s file", img.typeName);
    for (uint32_t i = 0; i < count; ++i)
        img.palette[i] = AtariPaletteColour(words.u16be(2 * size_t(i)), ste);
    return PublishDecodedPalette(img, desc, count, ste ? 12 : 9);
}
