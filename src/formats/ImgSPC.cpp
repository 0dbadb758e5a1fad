#include "formats/ImgSPC.h"

#include <algorithm>
#include <cstring>

#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "depack/RunLength.h"
#include "formats/ClassProviders.h"
#include "formats/Spectrum.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.spc;*.sps;*.spu";

namespace {

constexpr uint32_t kMinFileSize = 2029;
constexpr uint32_t kMaxPackedFileSize = 65536;
constexpr uint32_t kScreenSize = 32000;
constexpr uint32_t kLines = 200;
constexpr uint32_t kLineBytes = 160;
constexpr uint32_t kPaletteWords = (kLines - 1) * kSpectrumLineWords;  // 9552: lines 1 to 199
constexpr uint32_t kDecodedSize = kScreenSize + 2 * kPaletteWords;     // 51104
constexpr uint32_t kAniSpecHeader = 32;
constexpr uint32_t kPackedHeader = 12;
constexpr uint32_t kUnpackedScreen = kScreenSize - kLineBytes;  // 31840: line 0 is not stored
constexpr uint32_t kPlaneBytes = kUnpackedScreen / 4;           // 7960
constexpr uint32_t kColumnBytes = kLines - 1;                   // 199
constexpr uint32_t kPaletteSets = 3 * (kLines - 1);             // 597
constexpr uint32_t kSmooshedMaskBits = 14;
constexpr uint8_t kUndecided = 255;

const char* const kDescriptions[] = {
    "Spectrum Uncompressed",
    "Spectrum Compressed",
    "Spectrum Smooshed (AniSpec)",
    "Spectrum Smooshed (SpSlideX)",
};

// The 9552 palette words of lines 1 to 199 must have their top four bits
// clear; bits gives 12 when any has an STE bit. Some files carry 0xF070 as
// colour 8 of a set, which is read as 0x0070.
bool PalettesValid(const ByteReader& r, size_t at, uint8_t* bits)
{
    if (!r.has(at, 2 * kPaletteWords))
        return false;
    bool ste = false;
    for (uint32_t k = 0; k < kPaletteWords; ++k) {
        uint16_t w = r.u16be(at + 2 * size_t(k));
        if (k % 16 == 8 && w == 0xF070)
            w = 0x0070;
        if (w & 0xF000)
            return false;
        ste = ste || (w & 0x0888) != 0;
    }
    if (bits)
        *bits = ste ? 12 : 9;
    return true;
}

bool AllZero(const ByteReader& r, size_t at, size_t n)
{
    if (!r.has(at, n))
        return false;
    for (size_t i = 0; i < n; ++i)
        if (r.u8(at + i) != 0)
            return false;
    return true;
}

// The run-length codes of the two packings: the standard one copies c + 1
// bytes for c < 128 and repeats a byte 258 - c times otherwise; the smooshed
// one repeats a byte c + 3 times for c < 128 and copies c - 127 bytes otherwise.
int ScreenRuns(const uint8_t* source, uint32_t sourceLength, uint8_t* target, int standard, int writeMode,
               uint32_t* sourceLeft, uint32_t* targetLeft)
{
    return DecodeByteRuns(source, sourceLength, target, kUnpackedScreen, 1, standard ? 130 : 3, standard, 0,
                          writeMode, sourceLeft, targetLeft, nullptr, nullptr);
}

// Lines 1 to 199 from the unpacked planes into screen memory. The planes lie
// one after another, each line after line; or, in the smooshed layout, each
// plane is 40 columns of 199 bytes, a word's high bytes in one column and its
// low bytes in the next.
void ToScreenOrder(const uint8_t* planes, uint8_t* screen, bool planesInSequence)
{
    if (planesInSequence) {
        for (uint32_t g = 0; g < kPlaneBytes / 2; ++g)
            for (uint32_t p = 0; p < 4; ++p)
                std::memcpy(screen + 8 * g + 2 * p, planes + kPlaneBytes * p + 2 * g, 2);
        return;
    }
    for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t w = 0; w < kLineBytes / 8; ++w) {
            const uint8_t* column = planes + kPlaneBytes * p + 2 * kColumnBytes * w;
            for (uint32_t r = 0; r < kColumnBytes; ++r) {
                uint8_t* out = screen + kLineBytes * r + 8 * w + 2 * p;
                out[0] = column[r];
                out[1] = column[r + kColumnBytes];
            }
        }
}

}  // namespace

int32_t DetectSPC(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension,
                  uint8_t* variant, uint8_t* paletteBits)
{
    if (fileSize < kMinFileSize || available < 2)
        return 0;
    const ByteReader r(data, available);
    uint8_t found = ImgSPC::kUncompressed;
    const char* ownPattern = "*.spu";
    if (r.u16be(0) == 0) {
        if (available != kDecodedSize || fileSize != kDecodedSize || !AllZero(r, 0, kLineBytes) ||
            !PalettesValid(r, kScreenSize, paletteBits))
            return 0;
    } else if (r.matches(0, "SP", 2)) {
        if (r.u16be(2) != 0 || available != fileSize)
            return 0;
        const uint64_t total = uint64_t(r.u32be(4)) + r.u32be(8) + kPackedHeader;
        // Some writers count one byte more than they store; a little trailing data is allowed.
        if (total > uint64_t(fileSize) + 1 || total + 256 < fileSize)
            return 0;
        found = ImgSPC::kCompressed;  // the packing is told apart by Read
        ownPattern = "*.spc;*.sps";
    } else if (r.matches(0, "SS", 2)) {
        if (fileSize < kAniSpecHeader + kDecodedSize || !AllZero(r, kAniSpecHeader, kLineBytes) ||
            !PalettesValid(r, kAniSpecHeader + kScreenSize, paletteBits))
            return 0;
        found = ImgSPC::kAniSpec;
        ownPattern = "*.sps";
    } else {
        return 0;
    }
    if (variant)
        *variant = found;
    return ExtensionInPattern(ownPattern, extension) ? 1000 : 4;
}

int ImgSPC::DecodeSpectrum(uint32_t* remainingSource, uint32_t* remainingTarget, int standard)
{
    // The blocks as far as the loaded data holds them (a header may count one byte too many).
    const ByteReader file(fileData.get(), dataSize);
    const uint32_t screenAt = kPackedHeader;
    const uint32_t screenLength = std::min<uint32_t>(bitmapLength, dataSize - screenAt);
    const uint32_t paletteAt = screenAt + screenLength;
    const ByteReader palettes = file.sub(paletteAt, dataSize - paletteAt);
    if (remainingSource && remainingTarget)
        return ScreenRuns(fileData.get() + screenAt, screenLength, nullptr, standard, 0, remainingSource,
                          remainingTarget);

    ByteBuffer screen = AllocateZeroed(kUnpackedScreen + 4);
    if (!screen)
        return Fail("Could not allocate buffer of size %u", kUnpackedScreen + 4);
    ByteBuffer out = AllocateZeroed(kDecodedSize + 4);
    if (!out)
        return Fail("Could not allocate buffer of size %u", kDecodedSize + 4);
    ScreenRuns(fileData.get() + screenAt, screenLength, screen.get(), standard, 1, nullptr, nullptr);

    uint8_t* set = out.get() + kScreenSize;
    if (standard) {
        // A mask word per set, then a word for each of colours 1 to 14 whose bit is set.
        size_t at = 0;
        for (uint32_t s = 0; s < kPaletteSets; ++s, set += 32) {
            if (!palettes.has(at, 2))
                return Fail("Not a valid %s file", typeName);
            const uint16_t mask = palettes.u16be(at);
            at += 2;
            for (uint32_t i = 1; i <= 14; ++i) {
                if (!((mask >> i) & 1))
                    continue;
                if (!palettes.has(at, 2))
                    return Fail("Not a valid %s file", typeName);
                PutU16be(set + 2 * i, palettes.u16be(at) & 0x0FFF);
                at += 2;
            }
        }
    } else {
        // A 14-bit mask per set, colour 1 in its top bit, then 9 bits (red,
        // green, blue) for each colour present.
        const uint32_t length = std::min<uint32_t>(paletteLength, uint32_t(palettes.size()));
        StartBitsForward(palettes.data(), length, false, true);
        for (uint32_t s = 0; s < kPaletteSets; ++s, set += 32) {
            const uint32_t mask = GetBitsForward(kSmooshedMaskBits, 1);
            for (uint32_t k = 1; k <= 14; ++k) {
                if (!((mask >> (kSmooshedMaskBits - k)) & 1))
                    continue;
                const uint32_t v = GetBitsForward(9, 1);
                PutU16be(set + 2 * k, uint16_t(((v >> 6) << 8) | (((v >> 3) & 7) << 4) | (v & 7)));
            }
        }
    }

    fileData = std::move(out);
    dataSize = kDecodedSize;
    cursor = fileData.get();
    decoded = cursor;
    workBuffers[0] = std::move(screen);
    return 1;
}

Status ImgSPC::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kMinFileSize, 0, extension))
        return RecordedFailure();
    paletteBits = kUndecided;
    if (!DetectSPC(fileData.get(), dataSize, dataSize, extension, &variant, &paletteBits))
        return Fail("Not a valid %s file", typeName);
    if (variant == kAniSpec)
        cursor += kAniSpecHeader;
    else if (dataSize > kMaxPackedFileSize)
        return Fail("File too large for type %s", typeName);
    decoded = cursor;

    if (variant == kCompressed) {
        const ByteReader r(fileData.get(), dataSize);
        bitmapLength = r.u32be(4);
        paletteLength = r.u32be(8);
        // The last byte of the packed palettes (outside the data it reads as 0).
        const uint8_t last = r.u8(size_t(kPackedHeader) + bitmapLength + paletteLength - 1);

        // The header does not say which packing the screen uses: the one that
        // fills the screen exactly is taken.
        uint32_t sourceLeft = 0, targetLeft = 0;
        DecodeSpectrum(&sourceLeft, &targetLeft, 1);
        if (sourceLeft > 1 || targetLeft != 0) {
            variant = kSpSlideX;
            DecodeSpectrum(&sourceLeft, &targetLeft, 0);
            if (sourceLeft > 1 || targetLeft != 0) {
                // Neither fits (a damaged screen): the palette block's size
                // decides. Smooshed palettes need 14 mask bits per set and
                // 9 bits per colour, standard ones a word per colour.
                const uint64_t paletteBitCount = uint64_t(paletteLength) * 8;
                if (paletteLength % 2 == 0 && paletteBitCount >= kPaletteWords) {
                    const uint64_t colours = (paletteBitCount - kPaletteSets * kSmooshedMaskBits) / 9;
                    if (colours > kPaletteWords || !ExtensionInPattern("*.sps", extension))
                        variant = kCompressed;
                }
            }
        }
        if (!FailOnDepackError(*this, [&] { return DecodeSpectrum(nullptr, nullptr, variant == kCompressed); }))
            return RecordedFailure();
        // A smooshed file whose last byte is odd keeps the planes one after another.
        ToScreenOrder(workBuffers[0].get(), fileData.get() + kLineBytes, variant == kCompressed || (last & 1));
        workBuffers[0].reset();
    }

    TRY(ConvertAtariScreen(FileBytesFrom(size_t(decoded - fileData.get())), {}));
    if (variant == kSpSlideX)
        paletteBits = 9;
    else if (paletteBits == kUndecided)
        DetectPaletteDepth(decoded + kScreenSize, kPaletteWords);
    TRY(BuildSpectrumPicture(*this, decoded + kScreenSize, kLines - 1));
    fileData.reset();
    cursor = nullptr;
    decoded = nullptr;
    Publish(desc, kDescriptions[variant]);
    return Status::Ok();
}

namespace {

int32_t DetectSPCEntry(const uint8_t* data, uint32_t available, uint32_t fileSize, const std::filesystem::path&,
                       const char* extension)
{
    return DetectSPC(data, available, fileSize, extension, nullptr, nullptr);
}

std::unique_ptr<Img> CreateSPC() { return std::make_unique<ImgSPC>(); }

}  // namespace

ImgClassInfo* GetImgClassInfoSPC(ImgClassInfo* info)
{
    *info = {"Spectrum 512/4096", kPattern, "ImgSPC", ImgVersion(1, 17), CreateSPC, DetectSPCEntry};
    return info;
}
