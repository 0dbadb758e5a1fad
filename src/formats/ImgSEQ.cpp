// Cyber Paint sequences and cells. A sequence is a chain of frame records on
// a 320 x 200 low-resolution screen: each record brings its own palette and
// replaces or exclusive-ors a box of the screen, its words stored down the
// box's 16-pixel columns plane by plane, plain or in word runs. A cell is one
// frame record whose data is a picture of the box's size in screen layout.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ByteReader.h"
#include "core/ImgClasses.h"
#include "formats/AtariFilm.h"
#include "formats/ClassProviders.h"
#include "formats/PaletteWords.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.seq;*.cel";
constexpr char kCellPattern[] = "*.cel";

namespace {

constexpr uint32_t kScreenWidth = 320;
constexpr uint32_t kScreenHeight = 200;
constexpr uint32_t kPlanes = 4;
constexpr uint32_t kFileHeaderBytes = 128;
constexpr uint32_t kRecordHeaderBytes = 128;
constexpr uint32_t kSpeedAt = 8;
constexpr uint32_t kPaletteAt = 4;  // in a record
constexpr uint32_t kNone = 0xFFFFFFFFu;

enum class BoxOperation : uint8_t { Copy = 0, Xor = 1 };

bool IsSequenceMagic(uint16_t word) { return word == 0xFEDB || word == 0xFEDC; }

// Where the first record of a sequence starts (64 bits: the count is a long word).
uint64_t FirstRecordAt(const ByteReader& in) { return kFileHeaderBytes + 4 * uint64_t(in.u32be(4)); }

bool IsSequenceHead(const ByteReader& in)
{
    if (!IsSequenceMagic(in.u16be(0)) || in.u32be(4) == 0)
        return false;
    // The record's type word is 0xFFFF in the files seen but documented as
    // ignored: only its resolution, low, is required.
    const uint64_t first = FirstRecordAt(in);
    return in.has(size_t(first), 4) && in.u16be(size_t(first) + 2) == 0;
}

bool IsCellHead(const ByteReader& in) { return in.has(0, kRecordHeaderBytes) && in.u32be(0) == 0xFFFF0000u; }

int32_t DetectSEQ(const uint8_t* data, uint32_t available, const char* extension)
{
    const ByteReader in(data, available);
    if (IsSequenceHead(in))
        return ExtensionInPattern(kPattern, extension) ? 1000 : 3;
    // Four bytes are too weak a mark for a file of another name.
    return IsCellHead(in) && ExtensionInPattern(kCellPattern, extension) ? 1000 : 0;
}

int ClaimSEQ(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    const ByteReader in(data, available);
    if (IsSequenceHead(in))
        *claim = {.width = kScreenWidth, .height = kScreenHeight, .bytesPerPixel = 1};
    else if (IsCellHead(in))
        *claim = {.width = in.u16be(58), .height = in.u16be(60), .bytesPerPixel = 1};
    else
        return 0;
    return 1;
}

// The header fields of a frame record.
struct FrameRecord {
    uint32_t at = 0;  // the record's offset in the file
    uint32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t operation = 0;
    uint8_t compressed = 0;
    uint32_t length = 0;  // data bytes behind the header

    static FrameRecord Parse(const ByteReader& in, uint32_t at)
    {
        return {.at = at,
                .x = in.u16be(at + 54),
                .y = in.u16be(at + 56),
                .width = in.u16be(at + 58),
                .height = in.u16be(at + 60),
                .operation = in.u8(at + 62),
                .compressed = in.u8(at + 63),
                .length = in.u32be(at + 64)};
    }
    bool Valid() const { return operation <= 1 && compressed <= 1 && x < kScreenWidth && y < kScreenHeight; }
    uint32_t Columns() const { return (width + 15) / 16; }
    uint64_t Words() const { return uint64_t(kPlanes) * Columns() * height; }
};

// The words of a box in their stored order. Stored plainly they are one
// literal of all the data; compressed, each control word K starts a run (bit
// 15 clear: the next word K times) or a literal (bit 15 set: the next K &
// 0x7FFF words).
class BoxWords {
public:
    BoxWords(const ByteReader& data, bool compressed) : data_(data), compressed_(compressed)
    {
        if (!compressed)
            left_ = data.size() / 2;
    }

    // Passes over n words; false when the data ends first.
    bool Skip(uint64_t n)
    {
        while (n > 0) {
            if (left_ == 0 && !NextRecord())
                return false;
            const uint64_t take = std::min<uint64_t>(n, left_);
            if (literal_)
                at_ += size_t(2 * take);
            left_ -= take;
            n -= take;
        }
        return true;
    }
    // The next word, once Skip has shown that the data holds it.
    uint16_t Next()
    {
        if (left_ == 0 && !NextRecord())
            return 0;
        --left_;
        if (!literal_)
            return runWord_;
        at_ += 2;
        return data_.u16be(at_ - 2);
    }

private:
    bool NextRecord()
    {
        if (!compressed_ || !data_.has(at_, 2))
            return false;
        const uint16_t k = data_.u16be(at_);
        at_ += 2;
        literal_ = (k & 0x8000) != 0;
        if (literal_) {
            // A literal cut short by the end of the data gives what is there.
            left_ = std::min<uint64_t>(k & 0x7FFF, (data_.size() - at_) / 2);
            return true;
        }
        if (!data_.has(at_, 2))
            return false;
        runWord_ = data_.u16be(at_);
        at_ += 2;
        left_ = k;
        return true;
    }

    ByteReader data_;
    bool compressed_;
    size_t at_ = 0;
    uint64_t left_ = 0;
    bool literal_ = true;
    uint16_t runWord_ = 0;
};

class ImgSEQ : public AtariFilm {
public:
    ImgSEQ() { typeName = "SEQ"; }
    Status Read(ImgDesc* desc) override;
    uint32_t FrameCount() const override { return uint32_t(records_.size()); }
    uint32_t FrameDelayMs(uint32_t index) const override;

private:
    Status ReadCell(ImgDesc* desc);
    Status DecodeFrame(ImgDesc* desc, uint32_t index, bool counted) override;
    // Plays record `index` onto screen_; a damaged record leaves screen_ as it was.
    Status ApplyRecord(uint32_t index);
    Status PublishScreen(ImgDesc* desc, uint32_t index, bool counted);

    bool cell_ = false;
    uint32_t delayMs_ = 0;
    std::vector<FrameRecord> records_;
    std::vector<uint8_t> screen_;  // colour indices, top line first
    uint32_t onScreen_ = kNone;    // the record screen_ shows, kNone before the first
};

uint32_t ImgSEQ::FrameDelayMs(uint32_t) const { return delayMs_; }

Status ImgSEQ::ReadCell(ImgDesc* desc)
{
    const ByteReader in = FileBytes();
    const FrameRecord cell = FrameRecord::Parse(in, 0);
    // The picture must be in the file before its pixels are allocated.
    const uint64_t bytes = uint64_t(cell.Columns()) * 8 * cell.height;
    if (cell.width == 0 || cell.height == 0 || kRecordHeaderBytes + bytes > dataSize)
        return Fail("Not a valid %s file", typeName);
    TRY(ConvertAtariScreen(FileBytesFrom(kRecordHeaderBytes),
                           {.width = cell.width, .height = cell.height, .lines = LineDoubling::None}));
    cell_ = true;
    records_.assign(1, cell);
    const ByteReader words = in.sub(kPaletteAt, 32);
    return PublishWithPaletteWords(*this, desc, words, 16, IsStePalette(words, 16));
}

Status ImgSEQ::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kRecordHeaderBytes, 0, extension))
        return RecordedFailure();
    const ByteReader in = FileBytes();
    if (IsCellHead(in))
        return ReadCell(desc);
    if (!IsSequenceHead(in))
        return Fail("Not a valid %s file", typeName);

    // Every record the header counts needs at least its header in the file:
    // a count beyond that is refused before anything is walked.
    const uint64_t count = in.u32be(4);
    uint64_t at = FirstRecordAt(in);
    if (at + count * kRecordHeaderBytes > dataSize)
        return Fail("Not a valid %s file", typeName);
    // The offset table repeats where each record starts; the records follow
    // each other, and they are walked in turn.
    records_.clear();
    records_.reserve(size_t(count));
    for (uint64_t k = 0; k < count; ++k) {
        if (!in.has(size_t(at), kRecordHeaderBytes))
            return Fail("Not a valid %s file", typeName);
        const FrameRecord record = FrameRecord::Parse(in, uint32_t(at));
        if (!record.Valid())
            return Fail("Not a valid %s file", typeName);
        records_.push_back(record);
        at += kRecordHeaderBytes + uint64_t(record.length);
    }
    delayMs_ = VblDelayMs(in.u8(kSpeedAt));

    TRY(AllocateAtariPicture({.lines = LineDoubling::None}));
    screen_.assign(size_t(kScreenWidth) * kScreenHeight, 0);
    onScreen_ = kNone;
    KeepFile();
    return DecodeFrame(desc, 0, false);
}

Status ImgSEQ::ApplyRecord(uint32_t index)
{
    const FrameRecord& r = records_[index];
    if (r.width == 0 || r.height == 0)
        return Status::Ok();
    const ByteReader film = Film();
    const size_t dataAt = size_t(r.at) + kRecordHeaderBytes;
    // The data of the last record may be cut short by the end of the file.
    const ByteReader data = film.sub(dataAt, std::min<size_t>(r.length, film.size() - dataAt));
    // All the words must be there before the screen changes.
    if (!BoxWords(data, r.compressed != 0).Skip(r.Words()))
        return Fail("Not a valid %s file", typeName);

    BoxWords words(data, r.compressed != 0);
    const uint32_t columns = r.Columns();
    const uint32_t rows = std::min(r.height, kScreenHeight - r.y);
    const uint32_t right = std::min(r.x + r.width, kScreenWidth);
    const bool exclusiveOr = r.operation == uint8_t(BoxOperation::Xor);
    for (uint32_t p = 0; p < kPlanes; ++p) {
        const uint8_t bit = uint8_t(1u << p);
        for (uint32_t c = 0; c < columns; ++c) {
            const uint32_t left = r.x + 16 * c;
            if (left >= kScreenWidth) {
                // This plane's other columns lie beyond the screen.
                words.Skip(uint64_t(columns - c) * r.height);
                break;
            }
            const uint32_t span = std::min(16u, right - left);
            for (uint32_t row = 0; row < rows; ++row) {
                const uint16_t w = words.Next();
                uint8_t* line = screen_.data() + size_t(r.y + row) * kScreenWidth + left;
                for (uint32_t i = 0; i < span; ++i) {
                    const bool set = (w >> (15 - i)) & 1;
                    if (exclusiveOr)
                        line[i] ^= set ? bit : 0;
                    else
                        line[i] = uint8_t((line[i] & ~bit) | (set ? bit : 0));
                }
            }
            words.Skip(r.height - rows);
        }
    }
    return Status::Ok();
}

Status ImgSEQ::PublishScreen(ImgDesc* desc, uint32_t index, bool counted)
{
    std::memcpy(indexedPixels.get(), screen_.data(), screen_.size());
    const ByteReader words = Film().sub(records_[index].at + kPaletteAt, 32);
    return PublishFrameWithWords(desc, words, counted);
}

Status ImgSEQ::DecodeFrame(ImgDesc* desc, uint32_t index, bool counted)
{
    // A cell is one picture, shown since Read.
    if (cell_)
        return Status::Ok();
    // The chain plays forwards from the frame on the screen, or from the start.
    if (onScreen_ == kNone || index < onScreen_) {
        std::fill(screen_.begin(), screen_.end(), uint8_t(0));
        onScreen_ = kNone;
    }
    for (uint32_t k = onScreen_ == kNone ? 0 : onScreen_ + 1; k <= index; ++k) {
        TRY(ApplyRecord(k));
        onScreen_ = k;
    }
    return PublishScreen(desc, index, counted);
}

constexpr ImgMagic kMagic[] = {{"\\xfe\\xdb", 0}, {"\\xfe\\xdc", 0}};

}  // namespace

ImgClassInfo* GetImgClassInfoSEQ(ImgClassInfo* info)
{
    return ProvideImgClass<ImgSEQ>(info, {.displayName = "Cyber Paint",
                                          .filePattern = kPattern,
                                          .className = "ImgSEQ",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectSEQ>,
                                          .claim = ClaimSEQ,
                                          .openFamily = "Cyber Paint (*.cel, *.seq)",
                                          .mimeType = "image/x-cyber-paint-sequence",
                                          .magic = kMagic});
}
