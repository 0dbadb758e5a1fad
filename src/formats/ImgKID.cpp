// Fullscreen Construction Kit pictures: "KD", 16 palette words and 274
// overscan lines of 230 bytes, shown as 448 x 274 pixels in 16 colours.
#include <cstring>
#include <vector>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.kid";

namespace {

constexpr uint32_t kWidth = 448;
constexpr uint32_t kHeight = 274;
constexpr uint32_t kLineBytes = 230;
constexpr uint32_t kShownLineBytes = kWidth / 2;
constexpr uint32_t kPaletteAt = 2;
constexpr uint32_t kBitmapAt = 34;
constexpr uint32_t kFileSize = kBitmapAt + kLineBytes * kHeight;  // 63054

class ImgKID : public Img {
public:
    ImgKID() { typeName = "KID"; }
    Status Read(ImgDesc* desc) override;
};

int32_t DetectKID(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension)
{
    // The program's other files share the extension; only the size and the
    // identifier tell its pictures.
    if (fileSize != kFileSize || available < 2 || data[0] != 'K' || data[1] != 'D')
        return 0;
    return ExtensionInPattern(kPattern, extension) ? 1000 : 3;
}

// STE colours only when some word uses the fourth bit of a level and none has
// the top four bits set, which are stray bits of ST palettes rather than colour.
uint8_t KidPaletteBits(const ByteReader& words)
{
    bool steBits = false;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint16_t w = words.u16be(2 * i);
        if (w & 0xF000)
            return 9;
        steBits |= (w & 0x0888) != 0;
    }
    return steBits ? 12 : 9;
}

Status ImgKID::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kFileSize, kFileSize, extension))
        return RecordedFailure();
    const ByteReader in = FileBytes();
    if (!DetectKID(in.data(), uint32_t(in.size()), dataSize, ".kid"))
        return Fail("Not a valid %s file", typeName);

    // The last three words of each line are planes 0 to 2 of a group whose
    // plane 3 is not stored: they lie outside the picture.
    std::vector<uint8_t> screen(size_t(kShownLineBytes) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        std::memcpy(screen.data() + size_t(y) * kShownLineBytes, in.data() + kBitmapAt + size_t(y) * kLineBytes,
                    kShownLineBytes);
    TRY(ConvertAtariScreen(ByteReader(screen.data(), screen.size()),
                           {.width = kWidth, .height = kHeight, .lines = LineDoubling::None}));

    const ByteReader words = in.sub(kPaletteAt, 32);
    filePaletteSize = 16;
    paletteBits = KidPaletteBits(words);
    bitsPerPixel = paletteBits;
    DecodeAtariPalette(words.data(), palette, filePaletteSize);
    hasPalette = 1;
    fileData.reset();
    cursor = nullptr;
    TRY(FlipVertical(-1));
    Publish(desc, nullptr);
    return Status::Ok();
}

}  // namespace

ImgClassInfo* GetImgClassInfoKID(ImgClassInfo* info)
{
    return ProvideImgClass<ImgKID>(info, {.displayName = "Fullscreen Construction Kit",
                                          .filePattern = kPattern,
                                          .className = "ImgKID",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectKID>,
                                          .openFamily = "Fullscreen Construction Kit (*.kid)",
                                          .mimeType = "image/x-fullscreen-kit"});
}
