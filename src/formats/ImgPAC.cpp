// STAD pictures: a monochrome high-resolution screen (640 x 400, 32000 bytes)
// run-length packed either in screen order ("pM85") or column by column
// ("pM86", 80 columns of 400 bytes).
#include <algorithm>
#include <cstring>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.pac";

namespace {

constexpr uint32_t kScreenBytes = 32000;
constexpr uint32_t kScreenBuffer = kScreenBytes + 4;
constexpr uint32_t kDataOffset = 7;

class ImgPAC : public Img {
public:
    ImgPAC() { typeName = "PAC"; }
    Status Read(ImgDesc* desc) override;
};

bool IsStad(const ByteReader& in)
{
    if (in.size() < 256 || !(in.matches(0, "pM85", 4) || in.matches(0, "pM86", 4)))
        return false;
    const uint8_t run = in.u8(4), value = in.u8(5), special = in.u8(6);
    return run != value && run != special && value != special;
}

int32_t DetectPAC(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                  const char*)
{
    if (available != fileSize)
        return 0;
    return IsStad(ByteReader(data, available)) ? 1000 : 0;
}

// Unpacks the data behind the header into the 32000 bytes of `screen`, which
// the caller has zeroed. Data that end early leave the rest of the screen 0
// (white); runs are cut at the end of the screen.
void UnpackStad(const ByteReader& in, uint8_t* screen)
{
    const uint8_t runMarker = in.u8(4), defaultByte = in.u8(5), specialMarker = in.u8(6);
    size_t at = kDataOffset;
    uint32_t out = 0;
    while (out < kScreenBytes && in.has(at, 1)) {
        const uint8_t b = in.u8(at++);
        uint8_t value = b;
        uint32_t count = 1;
        if (b == runMarker) {
            if (!in.has(at, 1))
                break;
            value = defaultByte;
            count = uint32_t(in.u8(at++)) + 1;
        } else if (b == specialMarker) {
            if (!in.has(at, 2))
                break;
            value = in.u8(at);
            count = uint32_t(in.u8(at + 1)) + 1;
            at += 2;
        }
        count = std::min(count, kScreenBytes - out);
        std::memset(screen + out, value, count);
        out += count;
    }
}

Status ImgPAC::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(256, 40960, extension))
        return RecordedFailure();
    const ByteReader in(fileData.get(), dataSize);
    if (!IsStad(in))
        return Fail("Not a valid %s file", typeName);

    ByteBuffer screen = AllocateZeroed(kScreenBuffer);
    if (!screen)
        return Fail("Could not allocate buffer of size %u", kScreenBuffer);
    UnpackStad(in, screen.get());

    if (in.matches(0, "pM86", 4)) {
        ByteBuffer lines = AllocateZeroed(kScreenBuffer);
        if (!lines)
            return Fail("Could not allocate buffer of size %u", kScreenBuffer);
        // Byte r of column c becomes byte c of line r.
        TransposeBytes(screen.get(), lines.get(), 400, 80);
        screen = std::move(lines);
    }

    fileData = std::move(screen);
    cursor = fileData.get();
    dataSize = kScreenBytes;
    return SetupAtariPicture(desc, FileBytes(), ByteReader(RawPalettes2[0], sizeof RawPalettes2[0]),
                             {.width = 640, .height = 400, .resolution = AtariResolution::High});
}

std::unique_ptr<Img> CreatePAC() { return std::make_unique<ImgPAC>(); }

}  // namespace

ImgClassInfo* GetImgClassInfoPAC(ImgClassInfo* info)
{
    *info = {"STAD", kPattern, "ImgPAC", ImgVersion(1, 1), CreatePAC, DetectPAC};
    return info;
}
