// GEM raster images: a header of 16-bit words, a palette in one of several
// writers' header extensions, and bit planes coded line by line with pattern
// runs, solid runs, literal bit strings and vertical line replication.

#include <algorithm>
#include <cstring>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.img;*.im2;*.im4;*.im8";

namespace {

constexpr uint32_t kMinSize = 22;
constexpr uint32_t kBasicHeader = 16;

// The header variants, told apart by the bytes behind the basic header.
enum Variant : uint8_t { kHyperpaint, kNosig, kSttt, kTimg, kXimg };
const char* const kVariantNames[] = {"HYPERPAINT", "NOSIG", "STTT", "TIMG", "XIMG"};
// Where each variant's palette starts.
constexpr uint32_t kPaletteAt[] = {18, 16, 22, 28, 22};

struct GemLayout {
    Variant variant = kNosig;
    bool plainHeader = false;  // exactly the 16-byte basic header
};

bool KnownPlaneCount(uint32_t planes)
{
    return planes == 1 || planes == 2 || planes == 4 || planes == 8 || planes == 15 || planes == 16 ||
           planes == 24;
}

bool HasPaletteInHeader(uint32_t planes) { return planes >= 2 && planes <= 8; }

int32_t DetectIMG(const uint8_t* data, uint32_t available, const char* extension, GemLayout* layout)
{
    if (available < kMinSize)
        return 0;
    const ByteReader r(data, available);
    const uint32_t version = r.u16be(0);
    const uint32_t headerBytes = 2 * uint32_t(r.u16be(2));
    const uint32_t planes = r.u16be(4);
    if (version > 3 || planes == 0 || planes > 24 || r.u16be(12) == 0 || r.u16be(14) == 0 ||
        headerBytes < kBasicHeader || !KnownPlaneCount(planes))
        return 0;
    const int64_t colours = HasPaletteInHeader(planes) ? int64_t(1) << planes : 0;
    int64_t extra = int64_t(headerBytes) - kBasicHeader - 2 * colours;

    GemLayout found;
    int32_t score = 0;
    if (r.matches(16, "STTT", 4)) {
        found.variant = kSttt;
        if (extra >= 6 && available >= 2 * uint32_t(r.u16be(20)) + 22)
            score = 1000;
    } else if (r.matches(16, "TIMG", 4)) {
        found.variant = kTimg;
        const auto depth = [&](size_t at) { return r.u16be(at) >= 1 && r.u16be(at) <= 8; };
        if (extra == 12 && available >= 28 && r.u16be(20) == 3 && depth(26) && depth(24) && depth(22))
            score = 1000;
    } else if (r.matches(16, "XIMG", 4)) {
        found.variant = kXimg;
        extra -= 4 * colours;  // six bytes per colour in all
        if (extra == 6 && r.u16be(20) <= 2)
            score = 1000;
    } else if (extra == 2) {
        found.variant = kHyperpaint;
        if (r.u16be(16) == 0x0080)
            score = 1000;
    } else {
        found.variant = kNosig;
        found.plainHeader = headerBytes == kBasicHeader;
        score = ExtensionInPattern(kPattern, extension) ? 1000 : 4;
    }
    if (layout)
        *layout = found;
    return score;
}

// The picture an IMG header announces: one byte a pixel once decoded. The
// deep pictures are answered with a text and claim nothing.
int ClaimIMG(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    if (DetectIMG(data, available, "", nullptr) == 0)
        return 0;
    const ByteReader r(data, available);
    if (r.u16be(4) > 8)
        return 0;
    *claim = {r.u16be(12), r.u16be(14), 1};
    return 1;
}

// What the records of a picture gave: whether they were well formed and how
// many bytes of the last plane they filled.
struct RecordResult {
    bool valid = true;
    uint64_t filled = 0;
};

// The bit-plane records, decoded into `planes` areas of lineBytes x height
// bytes each, one after the other. Without `out` the records are only
// walked, to learn how much of the picture the data hold. Data that end early
// leave the rest of the planes as they are (zero). A 0x00 0x00 record that is
// not a vertical replication makes the result invalid.
RecordResult DecodeRecords(const ByteReader& in, size_t at, uint32_t patternLength, uint32_t lineBytes,
                           uint32_t height, uint32_t planes, uint8_t* out)
{
    const uint64_t planeSize = uint64_t(lineBytes) * height;
    uint64_t written[8] = {};  // bytes written so far in each plane
    RecordResult result;
    const auto finish = [&](bool valid) {
        result.valid = valid;
        result.filled = written[planes - 1];
        return result;
    };
    while (written[planes - 1] < planeSize) {
        uint32_t copies = 0;  // a replication holds for the rest of its pass
        for (uint32_t k = 0; k < planes; ++k) {
            uint8_t* plane = out ? out + k * planeSize : nullptr;
            const uint64_t lineStart = written[k];
            const uint64_t lineEnd = std::min(lineStart + lineBytes, planeSize);
            uint64_t pos = lineStart;
            while (pos < lineEnd) {
                if (!in.has(at, 1))
                    return finish(true);
                const uint8_t c = in.u8(at);
                if ((c == 0 || c == 0x80) && !in.has(at, 2))
                    return finish(true);
                const uint8_t n = in.u8(at + 1);
                if (c == 0 && n == 0) {
                    if (!in.has(at, 4))
                        return finish(true);
                    if (in.u8(at + 2) != 0xFF)
                        return finish(false);
                    if (const uint8_t times = in.u8(at + 3); times >= 1)
                        copies = times - 1u;
                    at += 4;
                } else if (c == 0) {
                    // Pattern run; one cut short by the line's end still takes its whole pattern.
                    at += 2;
                    if (!in.has(at, patternLength))
                        return finish(true);
                    const uint64_t end = std::min(lineEnd, pos + uint64_t(n) * patternLength);
                    if (plane)
                        for (uint64_t p = pos; p < end; p += patternLength)
                            std::memcpy(plane + p, in.data() + at, std::min<uint64_t>(patternLength, end - p));
                    pos = end;
                    at += patternLength;
                } else if (c == 0x80) {
                    // Bit string; the line takes what fits, the data move on by all of it.
                    at += 2;
                    const uint64_t take = std::min<uint64_t>({n, lineEnd - pos, in.size() - at});
                    if (plane)
                        std::memcpy(plane + pos, in.data() + at, take);
                    if (!in.has(at, n) && take < std::min<uint64_t>(n, lineEnd - pos))
                        return finish(true);
                    pos += take;
                    at += n;
                } else {
                    const uint64_t take = std::min<uint64_t>(c & 0x7F, lineEnd - pos);
                    if (plane)
                        std::memset(plane + pos, (c & 0x80) ? 0xFF : 0x00, take);
                    pos += take;
                    at += 1;
                }
            }
            written[k] = lineEnd;
            for (uint32_t i = 0; i < copies && written[k] < planeSize; ++i) {
                const uint64_t length = std::min<uint64_t>(lineBytes, planeSize - written[k]);
                if (plane)
                    std::memcpy(plane + written[k], plane + lineStart, length);
                written[k] += length;
            }
        }
    }
    return finish(true);
}

class ImgIMG : public Img {
public:
    ImgIMG() { typeName = "IMG"; }
    Status Read(ImgDesc* desc) override;

private:
    void SetDefaultPalette(uint32_t planes);
};

void ImgIMG::SetDefaultPalette(uint32_t planes)
{
    if (planes == 8) {
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] = i * 0x010101u;
        paletteBits = 24;
        return;
    }
    const uint8_t* words = planes == 1 ? RawPalettes2[0] : planes == 2 ? RawPalettes4[0] : RawPalettes16[0];
    DetectPaletteDepth(words, filePaletteSize);
    DecodeAtariPalette(words, palette, filePaletteSize);
}

Status ImgIMG::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kMinSize, 0, extension))
        return RecordedFailure();
    const ByteReader r = FileBytes();
    GemLayout layout;
    if (!DetectIMG(r.data(), uint32_t(r.size()), extension, &layout))
        return Fail("Not a valid %s file", typeName);
    const uint32_t version = r.u16be(0);
    const uint32_t headerBytes = 2 * uint32_t(r.u16be(2));
    const uint32_t planes = r.u16be(4);
    const uint32_t patternLength = r.u16be(6);
    const uint32_t pixelWidth = r.u16be(8);
    const uint32_t pixelHeight = r.u16be(10);
    aspectX = pixelWidth;
    aspectY = pixelHeight;
    if (aspectX == 0 || aspectY == 0)
        aspectX = aspectY = 1;

    width = r.u16be(12);
    height = r.u16be(14);
    const uint32_t lineBytes = (width + 7) / 8;
    bitsPerPixel = uint8_t(planes);
    filePaletteSize = 1u << planes;
    resolutionType = planes == 1 ? 2 : planes == 2 ? 1 : planes == 4 ? 0 : 3;
    if (resolutionType != 3 && !CheckAtariDimensions(width, height, resolutionType))
        resolutionType = 3;

    const Variant variant = layout.variant;
    const uint32_t entrySize = planes > 8 ? 0 : variant == kXimg ? 6 : 2;
    const uint32_t paletteAt = kPaletteAt[variant];
    if (variant == kXimg && r.u16be(20) != 0)
        return Fail("Colour model %lu not supported for IMG-XIMG files", (unsigned long)r.u16be(20));
    // The variants' own tests count no palette for one plane; such a header
    // either holds the two colours or ends where the picture data begin.
    const bool paletteInFile =
        !layout.plainHeader && (planes != 1 || headerBytes >= paletteAt + entrySize * filePaletteSize);
    const uint64_t dataAt = layout.plainHeader ? kBasicHeader
                            : paletteInFile     ? paletteAt + uint64_t(entrySize) * filePaletteSize
                                                : headerBytes;
    if (dataAt + 4 >= dataSize)
        return Fail("Not a valid %s file", typeName);

    if (planes <= 8) {
        hasPalette = 1;
        if (!paletteInFile) {
            SetDefaultPalette(planes);
        } else if (variant == kXimg) {
            // Each component 0 to 1000; a larger value is taken as full intensity.
            const auto level = [&](size_t at) {
                return uint8_t(ScaleLevel(1001, 256, std::min(r.u16be(at), uint16_t(1000))));
            };
            for (uint32_t i = 0; i < filePaletteSize; ++i) {
                const size_t at = paletteAt + 6 * size_t(i);
                palette[i] = uint32_t(level(at)) << 16 | uint32_t(level(at + 2)) << 8 | level(at + 4);
            }
            paletteBits = 24;
        } else {
            const ByteReader words = r.sub(paletteAt, 2 * size_t(filePaletteSize));
            if (words.size() != 2 * size_t(filePaletteSize))
                return Fail("Not a valid %s file", typeName);
            DetectPaletteDepth(words.data(), filePaletteSize);
            DecodeAtariPalette(words.data(), palette, filePaletteSize);
        }
    } else {
        fileData.reset();
        return Fail("\nNot yet supported.\n\nImage information follows.\n\nFile size: %lu\nType: %s -- %s\n"
                    "Version: %lu\nHeader length: %lu\nNumber of planes: %lu\nPattern definition length: %lu\n"
                    "Aspect ratio: %lu : %lu\nWidth: %lu\nHeight: %lu\n",
                    (unsigned long)dataSize, "ImgIMG", kVariantNames[variant], (unsigned long)version,
                    (unsigned long)headerBytes, (unsigned long)planes, (unsigned long)patternLength,
                    (unsigned long)pixelWidth, (unsigned long)pixelHeight, (unsigned long)width,
                    (unsigned long)height);
    }

    // The records are walked once before anything is allocated: a picture
    // whose data end before half of it is there is not what the header says.
    const uint64_t planeSize = uint64_t(lineBytes) * height;
    const RecordResult held = DecodeRecords(r, size_t(dataAt), patternLength, lineBytes, height, planes, nullptr);
    if (!held.valid || held.filled < planeSize / 2 + planeSize % 2)
        return Fail("Not a valid %s file", typeName);
    const uint64_t planeBytes = planeSize * planes + 4;
    const uint32_t lineWidth = lineBytes * 8;
    if (planeBytes > 0xFFFFFFFFull)
        return Fail("Not a valid %s file", typeName);
    TRY(AllocatePixels(width * height));
    ByteBuffer planeData = AllocateZeroed(size_t(planeBytes));
    if (!planeData)
        return Fail("Could not allocate buffer of size %u", uint32_t(planeBytes));
    ByteBuffer line = AllocateBytes(size_t(lineWidth) + 4);
    if (!line)
        return Fail("Could not allocate buffer of size %u", lineWidth + 4);
    DecodeRecords(r, size_t(dataAt), patternLength, lineBytes, height, planes, planeData.get());

    // Lines are decoded to whole bytes; each keeps its first `width` pixels.
    for (uint32_t y = 0; y < height; ++y) {
        ContiguousPlanesToChunky(planeData.get() + size_t(y) * lineBytes, line.get(), lineWidth, uint32_t(planeSize),
                                 planes);
        std::memcpy(indexedPixels.get() + size_t(y) * width, line.get(), width);
    }

    planeData.reset();
    line.reset();
    fileData.reset();
    cursor = nullptr;
    TRY(FlipVertical(-1));
    Publish(desc, kVariantNames[variant]);
    return Status::Ok();
}

}  // namespace

constexpr ImgMagic kMagic[] = {
    {"XIMG", 16}, {"STTT", 16}, {"TIMG", 16}, {"\\x00\\x01\\x00\\x08\\x00\\x01", 0},
    {"\\x00\\x01\\x00\\x08\\x00\\x02", 0}, {"\\x00\\x01\\x00\\x08\\x00\\x04", 0},
    {"\\x00\\x01\\x00\\x08\\x00\\x08", 0}};

ImgClassInfo* GetImgClassInfoIMG(ImgClassInfo* info)
{
    return ProvideImgClass<ImgIMG>(info, {.displayName = "GEM Raster Image",
                                          .filePattern = kPattern,
                                          .className = "ImgIMG",
                                          .version = ImgVersion(1, 3),
                                          .detect = DetectEntry<DetectIMG>,
                                          .claim = ClaimIMG,
                                          .openFamily = "GEM Raster Image (*.im2, *.im4, *.im8, *.img)",
                                          .mimeType = "image/x-gem",
                                          .magic = kMagic});
}
