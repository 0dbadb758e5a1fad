/*
 * Keeps a loaded animation's bytes so that later frames can be decoded on request, and publishes
 * each decoded frame bottom line first.
 */
#include "formats/AtariFilm.h"

#include <utility>

#include "core/Atari.h"
#include "formats/PaletteWords.h"

void AtariFilm::KeepFile()
{
    film_ = std::move(fileData);
    // Without a buffer the size is 0, so Film() gives an empty reader.
    filmSize_ = film_ ? dataSize : 0;
    cursor = nullptr;
}

Status AtariFilm::ShowFrame(ImgDesc* desc, uint32_t index)
{
    if (index >= FrameCount())
        return Fail("No frame %u in this %s file", unsigned(index), typeName);
    return DecodeFrame(desc, index, true);
}

Status AtariFilm::PublishFrame(ImgDesc* desc, uint32_t count, uint8_t bits, bool counted)
{
    paletteBits = bits;
    bitsPerPixel = bits;
    filePaletteSize = count;
    hasPalette = 1;
    TRY(FlipVertical(1));
    Publish(desc, nullptr);
    return counted ? CountColours(desc, 1) : Status::Ok();
}

Status AtariFilm::PublishFrameWithWords(ImgDesc* desc, const ByteReader& words, bool counted)
{
    // Decided once over all 16 words, so a frame never mixes 9-bit and 12-bit colours.
    const bool ste = IsStePalette(words, 16);
    for (uint32_t c = 0; c < 16; ++c)
        palette[c] = AtariPaletteColour(words.u16be(2 * c), ste);
    return PublishFrame(desc, 16, ste ? 12 : 9, counted);
}
