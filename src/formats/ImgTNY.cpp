#include "formats/ImgTNY.h"


#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.tny;*.tn1;*.tn2;*.tn3;*.tn4;*.tn5;*.tn6";

namespace {

constexpr uint32_t kMaxFileSize = 32044;
constexpr uint32_t kScreenSize = 32000;
constexpr uint32_t kScreenBuffer = kScreenSize + 4;
constexpr uint32_t kMaxForeignTail = 128;

void ReadColourRange(const ByteReader& r, uint8_t mode, ImgPaletteState* paletteState)
{
    ColourRange& range = paletteState->ranges[0];
    range.periodMs = 0;
    if (mode < 3)
        return;
    const uint8_t limits = r.u8(1);
    const int speed = static_cast<int8_t>(r.u8(2));  // step time in 1/60 s, its sign the direction
    range.low = limits >> 4;
    range.high = limits & 15;
    range.direction = speed > 0 ? 1 : -1;
    range.periodMs = (uint32_t(range.direction * speed) * 100 + 3) / 6;
    paletteState->animationSteps = r.u16be(3);
}

}  // namespace

int32_t DetectTNY(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension,
                  ImgPaletteState* paletteState, TinyLayout* layout)
{
    const ByteReader r(data, available);
    const uint8_t mode = r.u8(0);
    if (available < 41 || fileSize > kMaxFileSize || mode > 5)
        return 0;
    const uint32_t h = mode < 3 ? 1 : 5;  // modes 3 to 5 carry colour-cycling information
    const uint32_t controlBytes = r.u16be(h + 32);
    const uint32_t dataCount = r.u16be(h + 34);
    // Some writers store the number of data bytes instead of data words: a
    // file that ends right behind that many bytes, or that could not hold that
    // many words, is read with the count taken as bytes.
    const uint32_t endAsBytes = h + 36 + controlBytes + dataCount;
    const uint32_t endAsWords = endAsBytes + dataCount;
    const bool countsBytes = endAsBytes == fileSize || endAsWords > fileSize;
    const uint32_t end = countsBytes ? endAsBytes : endAsWords;
    if (end > fileSize)
        return 0;
    bool foreignTail = false;
    if (end < fileSize) {
        if (available != fileSize)
            return 0;
        for (uint32_t at = end; at < fileSize && !foreignTail; ++at)
            foreignTail = r.u8(at) != 0x1A;  // 0x1A is end-of-file fill
        if (foreignTail && fileSize - end > kMaxForeignTail)
            return 0;
    }
    if (paletteState)
        ReadColourRange(r, mode, paletteState);
    if (layout) {
        layout->paletteAt = h;
        layout->controlAt = h + 36;
        layout->controlBytes = controlBytes;
        layout->dataWords = countsBytes ? dataCount / 2 : dataCount;
    }
    if (ExtensionInPattern(kPattern, extension))
        return 1000;
    return foreignTail ? 3 : 4;
}

Status ImgTNY::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(42, kMaxFileSize, extension))
        return RecordedFailure();
    TinyLayout layout;
    if (!DetectTNY(fileData.get(), dataSize, dataSize, extension, paletteState, &layout))
        return Fail("Not a valid %s file", typeName);
    const uint8_t resolution = fileData[0] % 3;

    ByteBuffer screen = AllocateBytes(kScreenBuffer);
    ByteBuffer columns = AllocateBytes(kScreenBuffer);
    if (!screen || !columns)
        return Fail("Could not allocate buffer of size %u", kScreenBuffer);
    const uint8_t* control = fileData.get() + layout.controlAt;
    if (!DecodeWordRuns(control, layout.controlBytes, control + layout.controlBytes, 2 * layout.dataWords,
                        columns.get(), kScreenSize, nullptr, 0))
        return RecordedFailure();
    // The words run down each 16-pixel column of the screen, plane by plane;
    // for every resolution a group of four words is 8 bytes of a 160-byte line.
    ColumnPlanesToInterleaved(columns.get(), screen.get(), 320, 200);
    columns.reset();
    return SetupAtariPicture(desc, ByteReader(screen.get(), kScreenSize), FileBytesFrom(layout.paletteAt),
                             {.resolution = AtariResolution(resolution)});
}

namespace {

int32_t DetectTNYEntry(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                       const char* extension)
{
    return DetectTNY(data, available, fileSize, extension, nullptr, nullptr);
}

std::unique_ptr<Img> CreateTNY() { return std::make_unique<ImgTNY>(); }

}  // namespace

ImgClassInfo* GetImgClassInfoTNY(ImgClassInfo* info)
{
    *info = {"Tiny", kPattern, "ImgTNY", ImgVersion(1, 11), CreateTNY, DetectTNYEntry};
    return info;
}
