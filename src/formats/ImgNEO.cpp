#include "formats/ImgNEO.h"


#include <cctype>

#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.neo";

namespace {

constexpr uint32_t kFileSize = 32128;  // 128-byte header and the screen
constexpr uint32_t kHeaderSize = 128;

bool IsBlanks(const ByteReader& r, uint32_t at, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (r.u8(at + i) != ' ')
            return false;
    return true;
}

// The header has no signature that every file carries, so the fields that
// usually hold their defaults count as evidence.
uint32_t EvidencePoints(const ByteReader& r, const char* extension)
{
    uint32_t s = 0;
    if (r.u8(44) == '.') {
        if (IsBlanks(r, 45, 3))
            s += 3;  // an unnamed picture: eight blanks, a dot, three blanks
        else if (std::tolower(r.u8(45)) == 'n' && std::tolower(r.u8(46)) == 'e' && std::tolower(r.u8(47)) == 'o')
            s += 4;
        else
            s += 1;
    }
    if (r.u16be(54) == 0)
        s += 1;
    if (r.u16be(56) == 0)
        s += 1;
    const uint16_t width = r.u16be(58), height = r.u16be(60);
    s += width == 0 ? 1 : width == 320 ? 2 : 0;
    s += height == 0 ? 1 : height == 200 ? 2 : 0;
    if (r.matches(124, "NEO!", 4))
        s += 4;
    if (ExtensionInPattern(kPattern, extension))
        s += 4;
    return s;
}

void ReadColourRange(const ByteReader& r, ImgPaletteState* paletteState)
{
    ColourRange& range = paletteState->ranges[0];
    range.periodMs = 0;
    if (!(r.u8(48) & 0x80) || !(r.u8(50) & 0x80))
        return;
    const uint8_t limits = r.u8(49);
    const int speed = static_cast<int8_t>(r.u8(51));
    range.low = limits >> 4;
    range.high = limits & 15;
    range.direction = speed > 0 ? 1 : -1;
    // A speed of 0 has no period: it means no cycling (the formula would
    // otherwise wrap around to some 8 days).
    const uint32_t magnitude = uint32_t(range.direction * speed);
    range.periodMs = magnitude == 0 ? 0 : (magnitude * 100 - 97) / 6;
    paletteState->animationSteps = r.u16be(52);
}

}  // namespace

int32_t DetectNEO(uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension,
                  ImgPaletteState* paletteState, bool repair)
{
    if (available < kHeaderSize || fileSize != kFileSize)
        return 0;
    const ByteReader r(data, available);
    if (r.u16be(0) != 0)
        return 0;
    // Some files carry the resolution word in little-endian order.
    const uint16_t resolution = r.u16be(2);
    if (resolution == 0x0100 || resolution == 0x0200) {
        if (repair) {
            data[3] = data[2];
            data[2] = 0;
        }
    } else if (resolution > 2) {
        return 0;
    }
    const uint32_t s = EvidencePoints(r, extension);
    if (s == 0)
        return 0;
    if (paletteState)
        ReadColourRange(r, paletteState);
    if (s <= 2)
        return 1;
    if (s <= 5)
        return 2;
    if (s <= 8)
        return 3;
    if (s <= 11)
        return 4;
    return 1000;
}

Status ImgNEO::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kFileSize, kFileSize, extension))
        return RecordedFailure();
    if (!DetectNEO(fileData.get(), dataSize, dataSize, extension, paletteState, true))
        return Fail("Not a valid %s file", typeName);
    return SetupAtariPicture(desc, FileBytesFrom(kHeaderSize), FileBytesFrom(4),
                             {.resolution = AtariResolution(fileData[3])});
}

namespace {

int32_t DetectNEOEntry(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                       const char* extension)
{
    // Without repair nothing is written, so the class choice's data stay unchanged.
    return DetectNEO(const_cast<uint8_t*>(data), available, fileSize, extension, nullptr, false);
}

std::unique_ptr<Img> CreateNEO() { return std::make_unique<ImgNEO>(); }

}  // namespace

ImgClassInfo* GetImgClassInfoNEO(ImgClassInfo* info)
{
    *info = {"NEOchrome", kPattern, "ImgNEO", ImgVersion(1, 16), CreateNEO, DetectNEOEntry};
    return info;
}
