// Animatic films: a 64-byte header with the one palette of every frame, then
// the frames as complete low-resolution pictures of the film's own size.
// Video Master writes .flm files too; the magic at offset 48 tells them apart.
// The frames are given in the file's order: the header's direction (word 36)
// and end action (word 38: pause, restart or bounce) are how the program
// played them, which the frame sequence does not express.
#include <algorithm>

#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/AtariFilm.h"
#include "formats/ClassProviders.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.flm";

namespace {

constexpr uint32_t kHeaderBytes = 64;
constexpr uint32_t kPaletteAt = 2;
constexpr uint32_t kMagicAt = 48;
constexpr uint32_t kMagic = 0x27182818;
constexpr uint32_t kFastest = 99;

struct FilmHeader {
    uint32_t frames = 0;
    uint32_t speed = 0;  // 0..99: the delay is 99 - speed VBLs
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t frameBytes = 0;  // one frame in ST low-resolution layout
};

bool HasMagic(const ByteReader& in) { return in.has(0, kHeaderBytes) && in.u32be(kMagicAt) == kMagic; }

FilmHeader ParseHeader(const ByteReader& in)
{
    FilmHeader h;
    h.frames = in.u16be(0);
    // Speeds above 99 would be negative delays: they play as fast as possible.
    h.speed = std::min<uint32_t>(in.u16be(34), kFastest);
    h.width = in.u16be(40);
    h.height = in.u16be(42);
    h.frameBytes = (uint64_t(h.width) + 15) / 16 * 8 * h.height;
    return h;
}

int32_t DetectFLM(const uint8_t* data, uint32_t available, const char* extension)
{
    if (!HasMagic(ByteReader(data, available)))
        return 0;
    return ExtensionInPattern(kPattern, extension) ? 1000 : 5;
}

int ClaimFLM(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    const ByteReader in(data, available);
    if (!HasMagic(in))
        return 0;
    const FilmHeader h = ParseHeader(in);
    *claim = {.width = h.width, .height = h.height, .bytesPerPixel = 1};
    return 1;
}

class ImgFLM : public AtariFilm {
public:
    ImgFLM() { typeName = "FLM"; }
    Status Read(ImgDesc* desc) override;
    uint32_t FrameCount() const override { return header_.frames; }
    uint32_t FrameDelayMs(uint32_t index) const override;

private:
    Status DecodeFrame(ImgDesc* desc, uint32_t index, bool counted) override;

    FilmHeader header_;
};

uint32_t ImgFLM::FrameDelayMs(uint32_t) const { return VblDelayMs(kFastest - header_.speed); }

Status ImgFLM::DecodeFrame(ImgDesc* desc, uint32_t index, bool counted)
{
    const ByteReader film = Film();
    const uint64_t at = kHeaderBytes + uint64_t(index) * header_.frameBytes;
    TRY(ConvertAtariScreen(film.sub(size_t(at), size_t(header_.frameBytes)),
                           {.width = header_.width, .height = header_.height, .lines = LineDoubling::None}));
    const ByteReader words = film.sub(kPaletteAt, 32);
    return PublishFrameWithWords(desc, words, counted);
}

Status ImgFLM::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kHeaderBytes, 0, extension))
        return RecordedFailure();
    const ByteReader in = FileBytes();
    if (!HasMagic(in))
        return Fail("Not a valid %s file", typeName);
    header_ = ParseHeader(in);
    // Every frame the header counts must be in the file; bytes behind the last are left alone.
    if (header_.frames == 0 || header_.width == 0 || header_.height == 0 ||
        kHeaderBytes + uint64_t(header_.frames) * header_.frameBytes > dataSize)
        return Fail("Not a valid %s file", typeName);
    KeepFile();
    return DecodeFrame(desc, 0, false);
}

constexpr ImgMagic kMagicText[] = {{"\\x27\\x18\\x28\\x18", kMagicAt}};

}  // namespace

ImgClassInfo* GetImgClassInfoFLM(ImgClassInfo* info)
{
    return ProvideImgClass<ImgFLM>(info, {.displayName = "Animatic Film",
                                          .filePattern = kPattern,
                                          .className = "ImgFLM",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectFLM>,
                                          .claim = ClaimFLM,
                                          .openFamily = "Animatic Film (*.flm)",
                                          .mimeType = "image/x-animatic-film",
                                          .magic = kMagicText});
}
