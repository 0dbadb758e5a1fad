// NEOchrome animations: a rectangle cut from a low-resolution screen, stored
// as a run of uncompressed frames of equal size. No palette is stored (the
// frames use the palette of the picture they were cut from), so the frames
// are shown with a grey ramp and the description says so.
#include <algorithm>

#include "core/Atari.h"
#include "core/ByteReader.h"
#include "core/Img.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.ani";

namespace {

constexpr uint32_t kSignature = 0xBABEEBEA;
constexpr uint32_t kHeaderSize = 22;
// The frame size field counts 10 bytes more than a frame holds.
constexpr uint32_t kFrameSizeBias = 10;
constexpr uint32_t kPlanes = 4;
constexpr uint32_t kVblMs = 20;

struct AniHeader {
    uint32_t rowBytes = 0;    // BW: bytes of one row of the region
    uint32_t height = 0;      // rows
    uint32_t frameBytes = 0;  // F: distance from one frame to the next
    uint32_t frames = 0;
    uint32_t speed = 0;       // VBLs between frames
    uint32_t width() const { return rowBytes * 2; }
};

// The header when it is one the drawing program can have written and the
// `fileSize` bytes hold every frame it claims; false otherwise.
bool ParseHeader(const ByteReader& r, uint64_t fileSize, AniHeader* out)
{
    if (!r.has(0, kHeaderSize) || r.u32be(0) != kSignature)
        return false;
    AniHeader h;
    h.rowBytes = r.u16be(4);
    h.height = r.u16be(6);
    const uint32_t frameField = r.u16be(8);
    h.frames = r.u16be(14);
    h.speed = r.u16be(16);
    if (h.rowBytes == 0 || h.rowBytes % 8 != 0 || h.height == 0 || h.frames == 0 || frameField < kFrameSizeBias)
        return false;
    h.frameBytes = frameField - kFrameSizeBias;
    if (h.frameBytes < h.rowBytes * h.height)
        return false;
    // A frame count that claims more than the file holds is refused here,
    // before anything is allocated for it.
    if (fileSize < kHeaderSize + uint64_t(h.frames) * h.frameBytes)
        return false;
    *out = h;
    return true;
}

int32_t DetectANI(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension)
{
    AniHeader h;
    if (!ParseHeader(ByteReader(data, available), fileSize, &h))
        return 0;
    return ExtensionInPattern(kPattern, extension) ? 1000 : 500;
}

int ClaimANI(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    const ByteReader r(data, available);
    if (!r.has(0, kHeaderSize) || r.u32be(0) != kSignature)
        return 0;
    *claim = {.width = uint32_t(r.u16be(4)) * 2, .height = r.u16be(6), .bytesPerPixel = 1};
    return 1;
}

class ImgANI : public Img {
public:
    ImgANI() { typeName = "ANI"; }
    Status Read(ImgDesc* desc) override;
    uint32_t FrameCount() const override { return header_.frames; }
    // Speed 0 means "as fast as possible": one VBL.
    uint32_t FrameDelayMs(uint32_t) const override { return std::max<uint32_t>(header_.speed, 1) * kVblMs; }
    uint32_t LoopCount() const override { return 0; }
    Status ShowFrame(ImgDesc* desc, uint32_t index) override;

private:
    // Converts frame `index` into the pixels, bottom line first. Every frame
    // is stored whole, so any frame costs the same.
    void DecodeFrame(uint32_t index);

    AniHeader header_;
};

void ImgANI::DecodeFrame(uint32_t index)
{
    const ByteReader in = FileBytes();
    const uint32_t rowBytes = header_.rowBytes;
    const size_t start = kHeaderSize + size_t(index) * header_.frameBytes;
    for (uint32_t y = 0; y < height; ++y)
        PlanarToChunky(in.sub(start + size_t(y) * rowBytes, rowBytes).data(),
                       indexedPixels.get() + size_t(height - 1 - y) * width, width, 1, 0, kPlanes);
}

Status ImgANI::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kHeaderSize, 0, extension))
        return RecordedFailure();
    if (!ParseHeader(FileBytes(), dataSize, &header_))
        return Fail("Not a valid %s file", typeName);
    TRY(AllocateAtariPicture({.width = header_.width(), .height = header_.height}));
    DecodeFrame(0);
    // The grey ramp of 16 levels, black to white; the real colours are those
    // of the picture the animation was cut from, which the file does not name.
    for (uint32_t i = 0; i < 16; ++i)
        palette[i] = 0x111111u * i;
    paletteBits = 4;
    bitsPerPixel = 4;
    filePaletteSize = 16;
    hasPalette = 1;
    // The file stays loaded: the later frames are converted from it on request.
    Publish(desc, "grey, no palette in the file");
    return Status::Ok();
}

Status ImgANI::ShowFrame(ImgDesc* desc, uint32_t index)
{
    // Not recorded as a failure: that would release the file, and the frame
    // shown stays shown.
    if (index >= header_.frames || !fileData)
        return Status::Format("No frame %u in this %s file", unsigned(index), typeName);
    DecodeFrame(index);
    desc->indexedPixels = indexedPixels.get();
    desc->palette = palette;
    return Status::Ok();
}

constexpr ImgMagic kMagic[] = {{.value = "\\xba\\xbe\\xeb\\xea"}};

}  // namespace

ImgClassInfo* GetImgClassInfoANI(ImgClassInfo* info)
{
    return ProvideImgClass<ImgANI>(info, {.displayName = "NEOchrome Animation",
                                          .filePattern = kPattern,
                                          .className = "ImgANI",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectANI>,
                                          .claim = ClaimANI,
                                          .openFamily = "NEOchrome animation (*.ani)",
                                          .mimeType = "image/x-neochrome-animation",
                                          .magic = kMagic});
}
