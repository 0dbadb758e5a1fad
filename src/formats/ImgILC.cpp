// Percy's Interlaced pictures: two low-resolution screens with 32 colours a
// line each, shown in alternation and so blended; each line palette is itself
// the blend of two banks.
#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.ilc";

namespace {

constexpr uint32_t kScreenBytes = 32000;
constexpr uint32_t kBanksAt = 2 * kScreenBytes;    // 64,000
constexpr uint32_t kBankColours = 64;              // a line: 32 for each screen
// Each of the 200 lines takes 64 two-byte words, or 128 bytes, in either bank. The first 32 words
// colour the first screen and the other 32 the second.
constexpr uint32_t kBankBytes = 200 * 2 * kBankColours;  // 25,600
constexpr uint32_t kFileSize = kBanksAt + 2 * kBankBytes;  // 115,200
// Counts the words of both banks together, 25,600, so one pass from kBanksAt reaches the end of
// the file.
constexpr uint32_t kPaletteWords = 2 * kBankBytes / 2;

class ImgILC : public Img {
public:
    ImgILC() { typeName = "ILC"; }
    Status Read(ImgDesc* desc) override;
};

// Only the size and the palette words identify the format; a file whose
// palettes are all black is no picture.
int32_t DetectILC(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                  const char*)
{
    // Both sizes must match, so a head that holds only part of the file scores 0, and the reads
    // below stay within the data.
    if (available != kFileSize || fileSize != kFileSize)
        return 0;
    const ByteReader in(data, available);
    bool anyColour = false;
    for (uint32_t i = 0; i < kPaletteWords; ++i) {
        const uint16_t w = in.u16be(kBanksAt + 2 * i);
        // A palette word uses only its low 12 bits. One word with a higher bit set rejects the
        // file, which is why the loop doesn't stop at the first colour.
        if ((w & 0xF000) != 0)
            return 0;
        anyColour = anyColour || w != 0;
    }
    return anyColour ? 1000 : 0;
}

Status ImgILC::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kFileSize, kFileSize, extension))
        return RecordedFailure();
    const ByteReader file = FileBytes();
    if (!DetectILC(file.data(), uint32_t(file.size()), dataSize, fileName, extension))
        return Fail("Not a valid %s file", typeName);
    const ByteReader bankBytes = file.sub(kBanksAt, 2 * kBankBytes);
    if (bankBytes.size() != 2 * kBankBytes)
        return Fail("Not a valid %s file", typeName);
    const uint8_t* banks = bankBytes.data();
    // The depth is judged over both banks at once, before any line is decoded, so all lines share
    // one scale.
    DetectPaletteDepth(banks, kPaletteWords);

    const AtariPictureOptions low{.resolution = AtariResolution::Low};
    TRY(ConvertAtariScreen(file.sub(0, kScreenBytes), low));
    // The second conversion fills indexedPixels again, so the first screen's indices are moved out
    // beforehand.
    ByteBuffer first = std::move(indexedPixels);
    TRY(ConvertAtariScreen(file.sub(kScreenBytes, kScreenBytes), low));
    bitsPerPixel = 24;
    TRY(AllocatePixels(width * height * 3));

    uint32_t entries[2 * kBankColours];
    const uint8_t* index1 = first.get();
    const uint8_t* index2 = indexedPixels.get();
    uint8_t* out = rgbPixels.get();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = banks + 2 * kBankColours * y;
        DecodeAtariPalette(line, entries, kBankColours);
        // The same line in the second bank lies 25,600 bytes further on: for y = 1, at 128 and
        // 25,728 from banks. It goes into entries 64 to 127, and the blend below then overwrites
        // entries 0 to 63.
        DecodeAtariPalette(line + kBankBytes, entries + kBankColours, kBankColours);
        for (uint32_t k = 0; k < kBankColours; ++k)
            entries[k] = AverageColour(entries[k], entries[k + kBankColours]);
        for (uint32_t x = 0; x < width; ++x) {
            // The slot depends on the column as well as the pixel value: at x = 5, value 3 reads
            // QuantumIndex[83]. Both screens share this row of the table, the second adding 32 to
            // reach its own colours.
            const uint16_t* slots = QuantumIndex + 16 * x;
            out = PutBgr(out, AverageColour(entries[slots[*index1++ & 15]], entries[32 + slots[*index2++ & 15]]));
        }
    }

    first.reset();
    return PublishTrueColour(desc, nullptr);
}

}  // namespace

ImgClassInfo* GetImgClassInfoILC(ImgClassInfo* info)
{
    return ProvideImgClass<ImgILC>(info, {.displayName = "Percy's Interlaced",
                                          .filePattern = kPattern,
                                          .className = "ImgILC",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectILC,
                                          .openFamily = "Percy's Interlaced (*.ilc)",
                                          .mimeType = "image/x-percys-interlaced"});
}
