/*
 * Recognises and loads CrackArt screens, stored plain or run-length packed. Detection checks the
 * four header bytes and the stored palette; the reader runs the same check again before it relies
 * on either. The screen bytes, copied or unpacked, then take the place of the loaded file and go
 * with a separate copy of the palette to the shared Atari set-up. The unpacker works on plain
 * buffers and shares no state with the class.
 */
#include "formats/ImgCA1.h"


#include <cstring>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.ca1;*.ca2;*.ca3";

namespace {

constexpr uint32_t kScreenSize = 32000;
constexpr uint32_t kScreenBuffer = kScreenSize + 4;
// Bytes 0 and 1 hold "CA", byte 2 the compression flag and byte 3 the resolution. Without stored
// colours the screen data itself starts here.
constexpr uint32_t kPaletteStart = 4;

// Palette words stored for each resolution (high resolution stores none).
uint32_t StoredColours(uint32_t resolution) { return resolution == 0 ? 16 : resolution == 1 ? 4 : 0; }

// Writes bytes in CrackArt's strided order: `step` apart, and when that runs
// off the screen, on from the next column. So runs can follow a column of
// bytes down every line.
class StridedWriter {
public:
    StridedWriter(uint8_t* screen, uint32_t step) : screen_(screen), step_(step) {}
    bool full() const { return written_ == kScreenSize; }
    void put(uint8_t value, uint32_t count)
    {
        // Cutting the run to the room left keeps written_ from passing kScreenSize, so full() can
        // test for equality and the subtraction cannot wrap.
        if (count > kScreenSize - written_)
            count = kScreenSize - written_;
        for (uint32_t i = 0; i < count; ++i) {
            screen_[at_] = value;
            at_ += step_;
            // With a step of 160 the writes go to 0, 160, up to 31840; the next would be 32000, so
            // column 1 follows. Each byte is thus visited once before the screen is full.
            if (at_ >= kScreenSize)
                at_ = ++column_;
        }
        written_ += count;
    }

private:
    uint8_t* screen_;
    uint32_t step_;
    uint32_t at_ = 0, column_ = 0, written_ = 0;
};

}  // namespace

// `screen` must hold kScreenSize bytes. A false return means the stream ended too early, and the
// screen may then be partly written. Bytes left over once the screen is full are ignored.
bool DecodeCrackArtScreen(const uint8_t* stream, uint32_t length, uint8_t* screen)
{
    const ByteReader r(stream, length);
    if (!r.has(0, 4))
        return false;
    const uint8_t escape = r.u8(0), fill = r.u8(1);
    const uint32_t step = r.u16be(2);
    std::memset(screen, fill, kScreenSize);
    // A step of 0 would never leave the first byte of a column; here it stands for a screen of the
    // fill byte alone.
    if (step == 0)
        return true;
    StridedWriter out(screen, step);
    uint32_t at = 4;
    while (!out.full()) {
        if (!r.has(at, 1))
            return false;
        const uint8_t b = r.u8(at++);
        if (b != escape) {
            out.put(b, 1);
            continue;
        }
        if (!r.has(at, 1))
            return false;
        const uint8_t code = r.u8(at++);
        // This test comes before the numbered codes, so an escape byte of 0, 1 or 2 hides the code
        // of that value.
        if (code == escape) {
            out.put(escape, 1);
        } else if (code == 0) {
            if (!r.has(at, 2))
                return false;
            // Counts are stored less one: the bytes 9, 0x55 write 0x55 ten times.
            out.put(r.u8(at + 1), r.u8(at) + 1u);
            at += 2;
        } else if (code == 1) {
            if (!r.has(at, 3))
                return false;
            out.put(r.u8(at + 2), r.u16be(at) + 1u);
            at += 3;
        } else if (code == 2) {
            if (!r.has(at, 1))
                return false;
            // A zero high byte is the end code, so the shortest fill run is 1, 0: 257 bytes.
            if (r.u8(at) == 0)
                return true;  // end code: the rest keeps the fill byte
            if (!r.has(at, 2))
                return false;
            out.put(fill, r.u16be(at) + 1u);
            at += 2;
        } else {
            if (!r.has(at, 1))
                return false;
            // Codes from 3 up are the count themselves: 3 writes four bytes, 255 writes 256.
            out.put(r.u8(at), code + 1u);
            at += 1;
        }
    }
    return true;
}

int32_t DetectCA1(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension)
{
    // The whole file must be at hand, not just its opening bytes.
    if (available != fileSize || fileSize < 10)
        return 0;
    const ByteReader r(data, available);
    if (!r.matches(0, "CA", 2) || r.u8(2) > 1 || r.u8(3) > 2)
        return 0;
    const uint32_t colours = StoredColours(r.u8(3));
    if (colours != 0 && (!r.has(kPaletteStart, 2 * colours) || !CheckPaletteWords(data + kPaletteStart, colours, 4)))
        return 0;
    if (ExtensionInPattern(kPattern, extension))
        return 1000;
    // The two-letter signature is weak evidence without a matching extension, hence the low score.
    return 4;
}

Status ImgCA1::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(10, 32768, extension))
        return RecordedFailure();
    // Any non-zero score will do, so a foreign extension still loads. Passing also proves that the
    // palette lies within the file, which keeps the subtraction for screenBytes from wrapping.
    if (!DetectCA1(fileData.get(), dataSize, dataSize, extension))
        return Fail("Not a valid %s file", typeName);
    const ByteReader r(fileData.get(), dataSize);
    const uint8_t compressed = r.u8(2), resolution = r.u8(3);

    ByteBuffer screen = AllocateBytes(kScreenBuffer);
    if (!screen)
        return Fail("Could not allocate buffer of size %u", kScreenBuffer);
    resolutionType = resolution;
    // The palette is copied out: the loaded file is released before the set-up.
    const uint32_t colours = StoredColours(resolution);
    uint8_t paletteWords[32];
    if (colours != 0)
        std::memcpy(paletteWords, fileData.get() + kPaletteStart, 2 * colours);
    else
        std::memcpy(paletteWords, RawPalettes2[0], sizeof RawPalettes2[0]);  // black on white

    const uint32_t screenStart = kPaletteStart + 2 * colours;
    const uint32_t screenBytes = dataSize - screenStart;
    if (compressed == 0) {
        if (!r.has(screenStart, kScreenSize))
            return Fail("Not a valid %s file", typeName);
        std::memcpy(screen.get(), fileData.get() + screenStart, kScreenSize);
    } else if (!DecodeCrackArtScreen(fileData.get() + screenStart, screenBytes, screen.get())) {
        return Fail("Not a valid %s file", typeName);
    }
    // This frees the loaded file, so `r` must not be read below, and cursor has to be pointed at
    // the new buffer.
    fileData = std::move(screen);
    dataSize = kScreenSize;
    cursor = fileData.get();
    return SetupAtariPicture(desc, FileBytes(), ByteReader(paletteWords, sizeof paletteWords),
                             {.resolution = AtariResolution(resolution)});
}

namespace {

int32_t DetectCA1Entry(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                       const char* extension)
{
    return DetectCA1(data, available, fileSize, extension);
}

std::unique_ptr<Img> CreateCA1() { return std::make_unique<ImgCA1>(); }

}  // namespace

ImgClassInfo* GetImgClassInfoCA1(ImgClassInfo* info)
{
    *info = {"CrackArt", kPattern, "ImgCA1", ImgVersion(1, 0), CreateCA1, DetectCA1Entry};
    return info;
}
