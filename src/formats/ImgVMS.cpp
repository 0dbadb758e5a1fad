// Video Master films (.flm without sound, .vid with it, .vsq with a key
// sequence as well): a 32-byte header, then 160 x 100 frames of 16 colours,
// each with its own palette in Amiga order. Sound, sequence and keys follow
// the frames and are not part of the pictures.
#include <iterator>

#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/AtariFilm.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.flm;*.vid;*.vsq";

namespace {

constexpr char kSignature[] = "VMAS1";
constexpr uint32_t kHeaderBytes = 32;
constexpr uint32_t kFramesAt = 6;
constexpr uint32_t kRateAt = 8;
constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 100;
constexpr uint32_t kPaletteBytes = 32;
constexpr uint32_t kBitmapBytes = kWidth / 2 * kHeight;
constexpr uint32_t kFrameBytes = kPaletteBytes + kBitmapBytes;  // 8032

// Frames per second of the rate codes on a PAL machine; codes past the
// table play at the fastest rate.
constexpr uint32_t kPalRates[] = {25, 12, 8, 6, 4, 3, 2};

bool HasSignature(const ByteReader& in) { return in.matches(0, kSignature, 5); }

int32_t DetectVMS(const uint8_t* data, uint32_t available, const char* extension)
{
    if (!HasSignature(ByteReader(data, available)))
        return 0;
    return ExtensionInPattern(kPattern, extension) ? 1000 : 5;
}

// A palette word of plain 4-bit levels, red in bits 8-11.
uint32_t AmigaColour(uint16_t word)
{
    uint32_t entry = 0;
    for (int shift = 8; shift >= 0; shift -= 4)
        entry = (entry << 8) | ((word >> shift) & 15) * 17u;
    return entry;
}

class ImgVMS : public AtariFilm {
public:
    ImgVMS() { typeName = "VMS"; }
    Status Read(ImgDesc* desc) override;
    uint32_t FrameCount() const override { return frames_; }
    uint32_t FrameDelayMs(uint32_t index) const override;

private:
    Status DecodeFrame(ImgDesc* desc, uint32_t index, bool counted) override;

    uint32_t frames_ = 0;
    uint32_t rate_ = 0;
};

uint32_t ImgVMS::FrameDelayMs(uint32_t) const
{
    const uint32_t fps = rate_ < std::size(kPalRates) ? kPalRates[rate_] : kPalRates[0];
    return (1000 + fps / 2) / fps;
}

Status ImgVMS::DecodeFrame(ImgDesc* desc, uint32_t index, bool counted)
{
    const ByteReader frame = Film().sub(kHeaderBytes + size_t(index) * kFrameBytes, kFrameBytes);
    TRY(ConvertAtariScreen(frame.sub(kPaletteBytes, kBitmapBytes),
                           {.width = kWidth, .height = kHeight, .lines = LineDoubling::None}));
    for (uint32_t c = 0; c < 16; ++c)
        palette[c] = AmigaColour(frame.u16be(2 * c));
    return PublishFrame(desc, 16, 12, counted);
}

Status ImgVMS::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kHeaderBytes, 0, extension))
        return RecordedFailure();
    const ByteReader in = FileBytes();
    if (!HasSignature(in))
        return Fail("Not a valid %s file", typeName);
    frames_ = in.u16be(kFramesAt);
    rate_ = in.u16be(kRateAt);
    // The frames must all be there; the sound and the keys behind them may be short or missing.
    if (frames_ == 0 || kHeaderBytes + uint64_t(frames_) * kFrameBytes > dataSize)
        return Fail("Not a valid %s file", typeName);
    KeepFile();
    return DecodeFrame(desc, 0, false);
}

constexpr ImgMagic kMagic[] = {{kSignature, 0}};

}  // namespace

ImgClassInfo* GetImgClassInfoVMS(ImgClassInfo* info)
{
    return ProvideImgClass<ImgVMS>(info, {.displayName = "Video Master",
                                          .filePattern = kPattern,
                                          .className = "ImgVMS",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectVMS>,
                                          .openFamily = "Video Master (*.flm, *.vid, *.vsq)",
                                          .mimeType = "image/x-video-master",
                                          .magic = kMagic});
}
