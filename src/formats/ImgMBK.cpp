// STOS packed screens: alone (Picture Packer's .pp1 to .pp3 and others) or as
// the data bank of a memory-bank file (.mbk). A 70-byte header with the
// size and palette is followed by three streams: picture bytes, the bits
// that say which output bytes take a new picture byte, and the bits that say
// which groups of eight of those take a new byte of them.
#include <cstring>
#include <vector>

#include "core/ByteReader.h"
#include "core/Atari.h"
#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/PaletteWords.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.mbk;*.pac;*.pp1;*.pp2;*.pp3";

namespace {

constexpr uint32_t kScreenMagic = 0x06071963;
constexpr uint32_t kBankHeaderSize = 18;
constexpr uint32_t kHeaderSize = 70;
constexpr uint32_t kPaletteAt = 38;

class ImgMBK : public Img {
public:
    ImgMBK() { typeName = "MBK"; }
    Status Read(ImgDesc* desc) override;
};

// Where the packed screen starts: after the bank header of a memory-bank
// file, else at the start. Nothing when neither holds one.
struct ScreenStart {
    bool found = false;
    bool inBank = false;
    uint32_t at = 0;
};

ScreenStart FindScreen(const ByteReader& in)
{
    ScreenStart s;
    if (in.matches(0, "Lionpoubnk", 10)) {
        // Bank number 0 marks a file of several banks; only the data bank type holds a screen.
        if (in.u32be(10) == 0 || in.u8(14) != 0x81)
            return s;
        s.inBank = true;
        s.at = kBankHeaderSize;
    }
    if (!in.has(s.at, kHeaderSize) || in.u32be(s.at) != kScreenMagic || in.u16be(s.at + 4) > 2)
        return s;
    // The Amiga relative writes a picture bank of a similar layout.
    const uint16_t amosPlanes = in.u16be(s.at + 14), amosFlags = in.u16be(s.at + 18);
    if (amosPlanes >= 1 && amosPlanes <= 6 && amosFlags >= 8)
        return s;
    s.found = true;
    return s;
}

int32_t DetectMBK(const uint8_t* data, uint32_t available)
{
    return FindScreen(ByteReader(data, available)).found ? 1000 : 0;
}

int ClaimMBK(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    const ByteReader in(data, available);
    const ScreenStart s = FindScreen(in);
    if (!s.found)
        return 0;
    const ByteReader h = in.sub(s.at, kHeaderSize);
    // Picture Packer's high resolution stores two lines in one.
    const uint32_t lines = uint32_t(h.u16be(12)) * h.u16be(16) * (h.u16be(4) == 1 ? 2 : 1);
    *claim = {.width = uint32_t(h.u16be(10)) * 16, .height = lines, .bytesPerPixel = 1};
    return 1;
}

// The three streams of a packed screen, each read up to the end of the file.
class PackedStreams {
public:
    PackedStreams(const ByteReader& in, uint32_t picture, uint32_t rle, uint32_t points)
        : in_(in), picture_(picture), rle_(rle), points_(points)
    {
    }

    // Fills `out` with its size in bytes; false when a stream runs out first.
    bool Unpack(std::vector<uint8_t>& out)
    {
        uint8_t pic = 0, rle = 0, bits = 0;
        if (!Next(picture_, pic) || !Next(rle_, rle))
            return false;
        int left = 0;
        for (uint8_t& byte : out) {
            if (left == 0) {
                bool point = false;
                if (!NextPoint(point) || (point && !Next(rle_, rle)))
                    return false;
                bits = rle;
                left = 8;
            }
            --left;
            if (((bits >> left) & 1) && !Next(picture_, pic))
                return false;
            byte = pic;
        }
        return true;
    }

private:
    bool Next(size_t& at, uint8_t& value)
    {
        if (!in_.has(at, 1))
            return false;
        value = in_.u8(at++);
        return true;
    }
    bool NextPoint(bool& point)
    {
        if (pointBits_ == 0) {
            if (!Next(points_, pointByte_))
                return false;
            pointBits_ = 8;
        }
        --pointBits_;
        point = (pointByte_ >> pointBits_) & 1;
        return true;
    }

    ByteReader in_;
    size_t picture_, rle_, points_;
    uint8_t pointByte_ = 0;
    int pointBits_ = 0;
};

// How the unpacked planes become the picture: the ST layout, or one of
// Picture Packer's own for its low and high resolutions.
enum class Layout { Standard, PackerLow, PackerHigh };

// The unpacked bytes: `planes` planes of wb byte columns over ph lines, in
// lumps of ll lines whose columns run top to bottom.
struct UnpackedPlanes {
    const std::vector<uint8_t>& bytes;
    uint32_t wb, ph, ll;
    uint8_t at(uint32_t plane, uint32_t column, uint32_t y) const
    {
        if (column >= wb)
            return 0;
        const size_t offset = size_t(plane) * wb * ph + size_t(y / ll) * wb * ll + size_t(column) * ll + y % ll;
        return offset < bytes.size() ? bytes[offset] : 0;
    }
};

// The byte of picture plane p, byte column c and line y in `layout`.
uint8_t PictureByte(const UnpackedPlanes& u, Layout layout, uint32_t ww, uint32_t p, uint32_t c, uint32_t y)
{
    switch (layout) {
    case Layout::Standard:
        return u.at(p, c, y);
    case Layout::PackerLow:
        // Column pairs 4k, 4k+1 hold the low two bits, 4k+2, 4k+3 the high two.
        return u.at(p & 1, 4 * (c / 2) + c % 2 + (p & 2), y);
    case Layout::PackerHigh: {
        // Pseudo-line r holds line 2r in its first ww columns and 2r+1 in the rest;
        // each 32-pixel group takes two columns of plane 0, then two of plane 1.
        const uint32_t group = c / 4, i = c % 4;
        return u.at(i / 2, 2 * group + (y % 2) * ww + i % 2, y / 2);
    }
    }
    return 0;
}

Status ImgMBK::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kHeaderSize, 0, extension))
        return RecordedFailure();
    const ByteReader in = FileBytes();
    const ScreenStart s = FindScreen(in);
    if (!s.found)
        return Fail("Not a valid %s file", typeName);
    const ByteReader h = in.sub(s.at, kHeaderSize);
    const uint32_t resolution = h.u16be(4), ww = h.u16be(10), nl = h.u16be(12), ll = h.u16be(16);
    const uint32_t rleAt = h.u32be(20), pointsAt = h.u32be(24);
    const size_t rest = in.size() - s.at;
    if (ww == 0 || nl == 0 || ll == 0 || rleAt >= rest || pointsAt >= rest)
        return Fail("Not a valid %s file", typeName);

    // Picture Packer writes medium resolution for all three of its modes;
    // only the extension tells them apart.
    Layout layout = Layout::Standard;
    if (resolution == 1 && !s.inBank) {
        if (ExtensionInPattern("*.pp1", extension))
            layout = Layout::PackerLow;
        else if (ExtensionInPattern("*.pp3", extension))
            layout = Layout::PackerHigh;
    }
    if (layout == Layout::PackerHigh && ww % 2 != 0)
        return Fail("Not a valid %s file", typeName);

    const uint32_t planes = 4u >> resolution;
    const uint32_t wb = 2 * ww, ph = nl * ll;
    const uint64_t unpackedSize = uint64_t(wb) * planes * ph;
    // Every eight output bytes take a bit of the last stream, so a file holds
    // no more than 64 output bytes per byte of it.
    if (unpackedSize > 64 * uint64_t(rest - pointsAt) || ph > 0x7FFFFFFFu)
        return Fail("Not a valid %s file", typeName);
    uint32_t pictureWidth = ww * 16, pictureHeight = ph, outPlanes = planes, rowBytes = wb;
    AtariResolution shown = AtariResolution(resolution);
    if (layout == Layout::PackerLow) {
        pictureWidth = ww * 8;
        rowBytes = ww;
        outPlanes = 4;
        shown = AtariResolution::Low;
    } else if (layout == Layout::PackerHigh) {
        pictureHeight = ph * 2;
        outPlanes = 1;
        shown = AtariResolution::High;
    }
    const AtariPictureOptions options{
        .width = pictureWidth, .height = pictureHeight, .lines = LineDoubling::None, .resolution = shown};
    // The pixels first: a picture over the pixel limit is refused before its unpacking.
    TRY(AllocateAtariPicture(options));

    std::vector<uint8_t> unpacked(unpackedSize);
    PackedStreams streams(in, s.at + kHeaderSize, s.at + rleAt, s.at + pointsAt);
    if (!streams.Unpack(unpacked))
        return Fail("Not a valid %s file", typeName);
    const UnpackedPlanes u{unpacked, wb, ph, ll};

    // The picture as ST screen memory, whose conversion the other readers share.
    const uint32_t groups = (rowBytes + 1) / 2;
    std::vector<uint8_t> screen(size_t(groups) * 2 * outPlanes * pictureHeight);
    uint8_t* out = screen.data();
    for (uint32_t y = 0; y < pictureHeight; ++y)
        for (uint32_t g = 0; g < groups; ++g)
            for (uint32_t p = 0; p < outPlanes; ++p) {
                *out++ = PictureByte(u, layout, ww, p, 2 * g, y);
                *out++ = 2 * g + 1 < rowBytes ? PictureByte(u, layout, ww, p, 2 * g + 1, y) : 0;
            }
    unpacked = {};
    TRY(ConvertAtariScreen(ByteReader(screen.data(), screen.size()), options));
    if (shown == AtariResolution::Medium)
        aspectY = 2;

    const ByteReader words = h.sub(kPaletteAt, 32);
    const bool ste = IsStePalette(words, 16);
    if (outPlanes != 1)
        return PublishWithPaletteWords(*this, desc, words, 1u << outPlanes, ste);
    // Two colours are black and white: black on white unless colour 0 is black.
    static const uint8_t kBlackFirst[4] = {0x00, 0x00, 0x07, 0x77}, kWhiteFirst[4] = {0x07, 0x77, 0x00, 0x00};
    const bool blackFirst = AtariPaletteColour(words.u16be(0), ste) == 0;
    return PublishWithPaletteWords(*this, desc, ByteReader(blackFirst ? kBlackFirst : kWhiteFirst, 4), 2, false);
}

// The bank file's name with its data-bank type, and the packed screen's own magic.
constexpr ImgMagic kMagic[] = {{"Lionpoubnk", 0, "\\x81", 14}, {"\\x06\\x07\\x19\\x63", 0}};

}  // namespace

ImgClassInfo* GetImgClassInfoMBK(ImgClassInfo* info)
{
    return ProvideImgClass<ImgMBK>(info, {.displayName = "STOS Packed Screen",
                                          .filePattern = kPattern,
                                          .className = "ImgMBK",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectMBK>,
                                          .claim = ClaimMBK,
                                          .openFamily = "STOS (*.mbk, *.pac, *.pp1, *.pp2, *.pp3)",
                                          .mimeType = "image/x-stos-packed-screen",
                                          .magic = kMagic});
}
