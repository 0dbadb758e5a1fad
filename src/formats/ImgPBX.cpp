// Quantum Paint pictures: a 128-byte header, a palette area and an Atari ST
// screen, optionally PackBits-coded as a whole with the screen stored column
// by column. Four colour modes: 128 and 32 colours with up to eight palettes
// that take over at given lines, 512 and 4096 colours with 32 colours a line.
#include <cstdio>
#include <cstring>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.pbx";

namespace {

constexpr uint32_t kHeaderSize = 128;
constexpr uint32_t kScreenBytes = 32000;
constexpr uint32_t kMinFileSize = 256;
constexpr uint32_t kMaxFileSize = 57984;
constexpr uint16_t kCompressedMark = 0x8001;

// Modes 0 and 1: palette records that apply from a given line.
constexpr uint32_t kRecords = 8;
constexpr uint32_t kRecordBytes = 48;
constexpr uint32_t kRecordFirstLineAt = 32;
constexpr uint32_t kRecordInUseAt = 34;
// Modes 2 and 3: 32 palette words for each line, in one bank or two.
constexpr uint32_t kLineColours = 32;
constexpr uint32_t kBankBytes = 200 * 2 * kLineColours;  // 12,800

struct QuantumMode {
    uint8_t code;            // byte 3 of the file
    uint32_t colours;        // named in the description
    uint8_t resolution;      // 0 low, 1 medium
    uint32_t paletteArea;    // bytes between the header and the screen
    uint32_t fileSize;       // of an uncompressed file
};

constexpr QuantumMode kModes[4] = {
    {0x00, 128, 0, kRecords * kRecordBytes, kHeaderSize + kRecords * kRecordBytes + kScreenBytes},
    {0x01, 32, 1, kRecords * kRecordBytes, kHeaderSize + kRecords * kRecordBytes + kScreenBytes},
    {0x80, 512, 0, kBankBytes, kHeaderSize + kBankBytes + kScreenBytes},
    {0x81, 4096, 0, 2 * kBankBytes, kHeaderSize + 2 * kBankBytes + kScreenBytes},
};

class ImgPBX : public Img {
public:
    ImgPBX() { typeName = "PBX"; }
    Status Read(ImgDesc* desc) override;

private:
    Status Unpack(const QuantumMode& mode);
    // `area` is the palette area between the header and the screen.
    void RenderRecords(const QuantumMode& mode, uint32_t modeNumber, const ByteReader& area);
    void RenderLinePalettes(uint32_t modeNumber, const ByteReader& area);
};

// The score; *modeOut receives the mode number (0 to 3) of a match.
int32_t DetectQuantum(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension,
                      uint32_t* modeOut)
{
    if (available != fileSize || fileSize < kMinFileSize || fileSize > kMaxFileSize)
        return 0;
    const ByteReader in(data, available);
    if (in.u8(0) != 0 || in.u8(1) != 0 || in.u8(2) != 0)
        return 0;
    uint32_t m = 0;
    while (m < 4 && kModes[m].code != in.u8(3))
        ++m;
    if (m == 4)
        return 0;
    for (uint32_t at = 38; at < kHeaderSize; ++at)
        if (in.u8(at) != 0)
            return 0;
    if (modeOut)
        *modeOut = m;
    if (in.u16be(4) == kCompressedMark)
        return ExtensionInPattern(kPattern, extension) ? 1000 : 4;
    return fileSize == kModes[m].fileSize ? 1000 : 0;
}

int32_t DetectPBX(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                  const char* extension)
{
    return DetectQuantum(data, available, fileSize, extension, nullptr);
}

// The compressed form holds the palette area and the screen PackBits-coded,
// the screen as four streams of 4000 words running down the columns; this
// rebuilds the uncompressed file in place of the loaded one.
Status ImgPBX::Unpack(const QuantumMode& mode)
{
    const uint32_t unpackedBytes = mode.fileSize - kHeaderSize;
    ByteBuffer whole = AllocateBytes(mode.fileSize + 4);
    if (!whole)
        return Fail("Could not allocate buffer of size %u", mode.fileSize + 4);
    ByteBuffer unpacked = AllocateBytes(unpackedBytes);
    if (!unpacked)
        return Fail("Could not allocate buffer of size %u", unpackedBytes);
    uint32_t targetLeft = 0;
    DecodePackBits(fileData.get() + kHeaderSize, dataSize - kHeaderSize, unpacked.get(), unpackedBytes, nullptr,
                   &targetLeft, nullptr, nullptr);
    if (targetLeft != 0)
        return Fail("Not a valid %s file", typeName);
    ColumnPlanesToInterleaved(unpacked.get() + mode.paletteArea, whole.get() + kHeaderSize + mode.paletteArea, 320,
                              200);
    std::memcpy(whole.get() + kHeaderSize, unpacked.get(), mode.paletteArea);
    std::memcpy(whole.get(), FileBytes().sub(0, kHeaderSize).data(), kHeaderSize);
    fileData = std::move(whole);
    cursor = fileData.get();
    dataSize = mode.fileSize;
    return Status::Ok();
}

// Modes 0 and 1: record 0 from the top, then each later record that is in
// use and starts below the last one taken, in file order.
void ImgPBX::RenderRecords(const QuantumMode& mode, uint32_t modeNumber, const ByteReader& area)
{
    struct Record {
        const uint8_t* words;
        uint32_t firstLine;
    };
    const uint32_t lineScale = modeNumber == 1 ? 2 : 1;  // medium resolution is shown with doubled lines
    Record records[kRecords];
    records[0] = {area.data(), 0};
    uint32_t count = 1;
    for (uint32_t r = 1; r < kRecords; ++r) {
        const ByteReader record = area.sub(r * kRecordBytes, kRecordBytes);
        const uint32_t firstLine = record.u16be(kRecordFirstLineAt) * lineScale;
        if (record.u16be(kRecordInUseAt) != 0 && firstLine > records[count - 1].firstLine)
            records[count++] = {record.data(), firstLine};
    }

    const uint32_t colours = 1u << (4 - mode.resolution * 2);  // 16, or 4 in medium resolution
    uint32_t entries[16] = {};
    uint32_t next = 0;
    const uint8_t* index = indexedPixels.get();
    uint8_t* out = rgbPixels.get();
    for (uint32_t y = 0; y < height; ++y) {
        if (next < count && records[next].firstLine == y)
            DecodeAtariPalette(records[next++].words, entries, colours);
        for (uint32_t x = 0; x < width; ++x)
            out = PutBgr(out, entries[*index++ & (colours - 1)]);
    }
}

// Modes 2 and 3: 32 colours a line (two banks averaged in mode 3), the
// second 16 taking over colour by colour further right.
void ImgPBX::RenderLinePalettes(uint32_t modeNumber, const ByteReader& area)
{
    uint32_t entries[2 * kLineColours];
    const uint8_t* index = indexedPixels.get();
    uint8_t* out = rgbPixels.get();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* line = area.data() + 2 * kLineColours * y;
        DecodeAtariPalette(line, entries, kLineColours);
        if (modeNumber == 3) {
            DecodeAtariPalette(line + kBankBytes, entries + kLineColours, kLineColours);
            for (uint32_t k = 0; k < kLineColours; ++k)
                entries[k] = AverageColour(entries[k], entries[k + kLineColours]);
        }
        for (uint32_t x = 0; x < width; ++x)
            out = PutBgr(out, entries[QuantumIndex[16 * x + (*index++ & 15)]]);
    }
}

Status ImgPBX::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kMinFileSize, kMaxFileSize, extension))
        return RecordedFailure();
    const ByteReader file = FileBytes();
    uint32_t modeNumber = 0;
    if (!DetectQuantum(file.data(), uint32_t(file.size()), dataSize, extension, &modeNumber))
        return Fail("Not a valid %s file", typeName);
    const QuantumMode& mode = kModes[modeNumber];
    if (file.u16be(4) == kCompressedMark)
        TRY(Unpack(mode));

    // An uncompressed file is exactly the header, the palette area and the screen.
    const ByteReader area = FileBytes().sub(kHeaderSize, mode.paletteArea);
    if (area.size() != mode.paletteArea)
        return Fail("Not a valid %s file", typeName);
    TRY(ConvertAtariScreen(FileBytesFrom(kHeaderSize + mode.paletteArea),
                           {.resolution = AtariResolution(mode.resolution)}));
    // The first palette with STE bits decides for the whole picture.
    if (modeNumber < 2) {
        for (uint32_t r = 0; r < kRecords; ++r) {
            DetectPaletteDepth(area.data() + r * kRecordBytes, modeNumber == 1 ? 4 : 16);
            if (paletteBits == 12)
                break;
        }
    } else {
        for (uint32_t g = 0; g < mode.paletteArea / 32; ++g) {
            DetectPaletteDepth(area.data() + 32 * g, 16);
            if (paletteBits == 12)
                break;
        }
    }

    bitsPerPixel = 24;
    TRY(AllocatePixels(width * height * 3));
    if (modeNumber < 2)
        RenderRecords(mode, modeNumber, area);
    else
        RenderLinePalettes(modeNumber, area);

    char text[32];
    std::snprintf(text, sizeof text, "%lu colour mode", static_cast<unsigned long>(mode.colours));
    return PublishTrueColour(desc, text);
}

}  // namespace

ImgClassInfo* GetImgClassInfoPBX(ImgClassInfo* info)
{
    return ProvideImgClass<ImgPBX>(info, {.displayName = "Quantum Paint",
                                          .filePattern = kPattern,
                                          .className = "ImgPBX",
                                          .version = ImgVersion(1, 1),
                                          .detect = DetectPBX,
                                          .openFamily = "Quantum Paint (*.pbx)",
                                          .mimeType = "image/x-quantum-paint"});
}
