// IFF ANIM animations (.anim, .anm): a FORM ANIM of FORM ILBMs. The first is
// an ordinary ILBM picture; each later one changes an earlier frame with a
// vertical delta (operations 5, 7 and 8) or is a whole picture of its own.
// Only two frame buffers are held: the frames are replayed from the chain.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ImgClasses.h"
#include "formats/ClassProviders.h"
#include "formats/IffChunks.h"
#include "formats/ImgIFF.h"

// The extensions this class reads, as listed in the Open dialog's filters.
constexpr char kPattern[] = "*.anim;*.anm";

namespace {

constexpr uint32_t kMinFileSize = 48;
constexpr uint32_t kMaxFileSize = 0x4000000;
// Frame times are counted in jiffies of the 60 Hz video clock; a damaged
// reltime must not hold the player for days.
constexpr uint32_t kJiffiesPerSecond = 60;
constexpr uint32_t kMaxDelayMs = 60000;

// One FORM ILBM of the animation: where its data lies and how it is coded.
struct AnimFrame {
    IffSpan body;  // present: a whole picture, whatever the ANHD says
    IffSpan dlta;
    IffSpan cmap;  // the CMAP in force from this frame on
    uint32_t operation = 0;
    uint32_t interleave = 2;  // which earlier frame the delta changes
    uint32_t bits = 0;
    uint32_t reltime = 0;  // jiffies since the frame before
};

// How one delta operation lays out its planes.
struct VerticalDelta {
    uint32_t planes = 0;        // plane pointers in the table
    size_t dataPointers = 0;    // offset of the data pointers (operation 7), 0 when code and data share a stream
    uint32_t codeSize = 1;      // bytes of an op count, an op code and a run count
    uint32_t elementSize = 1;   // bytes of a value: the width of a column
    uint32_t columns = 0;
    bool xorMode = false;
};

bool IsAnim(const ByteReader& r) { return r.matches(0, "FORM", 4) && r.matches(8, "ANIM", 4); }

int32_t DetectANM(const uint8_t* data, uint32_t available, const char* extension)
{
    if (available < 12 || !IsAnim(ByteReader(data, available)))
        return 0;
    // The signature names the format; the extensions vary (.anim, .anm, .iff).
    return ExtensionInPattern(kPattern, extension) ? 1000 : 500;
}

// The first frame's BMHD announces the size of every frame.
int ClaimANM(const uint8_t* data, uint32_t available, ImgClaim* claim)
{
    if (available < 12 || !IsAnim(ByteReader(data, available)))
        return 0;
    return ClaimIFF(data + 12, available - 12, claim);
}

// Reads the elements of a delta stream in order.
struct Cursor {
    ByteReader dlta;
    size_t at = 0;
    bool Take(uint32_t size, uint64_t& value)
    {
        if (!dlta.has(at, size))
            return false;
        value = 0;
        for (uint32_t i = 0; i < size; ++i)
            value = value << 8 | dlta.u8(at + i);
        at += size;
        return true;
    }
    // The offset of the next `count` elements of `size` bytes, which are passed over.
    bool Pass(uint64_t count, uint32_t size, size_t& from)
    {
        if (count > dlta.size() / size || !dlta.has(at, size_t(count) * size))
            return false;
        from = at;
        at += size_t(count) * size;
        return true;
    }
};

class ImgANM : public ImgIFF {
public:
    ImgANM() { typeName = "ANM"; }
    Status Read(ImgDesc* desc) override;
    uint32_t FrameCount() const override { return played_ ? uint32_t(frames_.size()) : 1; }
    uint32_t FrameDelayMs(uint32_t index) const override;
    Status ShowFrame(ImgDesc* desc, uint32_t index) override;

private:
    ByteReader Bytes() const { return ByteReader(bytes_.get(), bytes_ ? size_ : 0); }
    Status IndexFrames(const ByteReader& file, IffChunks& first);
    Status AddFrame(const ByteReader& file, const IffChunks& c);
    Status CheckFrame(uint32_t k);
    // Builds frame k in its buffer from the frames before it, which the
    // buffers hold: k - 1, and k - 2 in k's own buffer.
    Status Step(uint32_t k);
    Status ApplyDelta(uint32_t k, uint8_t* frame);
    Status ApplyPlane(uint32_t k, uint8_t* frame, uint32_t plane, const VerticalDelta& d, Cursor& code, Cursor& data);
    Status Render(ImgDesc* desc, uint32_t k);
    Status Corrupt(uint32_t k, const char* why) { return Fail("Not a valid %s file: frame %u %s", typeName, k, why); }

    ByteBuffer bytes_;  // the loaded file, kept for replaying the chain
    size_t size_ = 0;
    IffLayout layout_;
    std::vector<AnimFrame> frames_;
    size_t frameBytes_ = 0;
    ByteBuffer buffers_[2];  // frame k is built in buffers_[k % 2]
    int64_t built_ = -1;     // the last frame built; the other buffer holds the one before
    bool played_ = false;    // Read has played the whole chain
};

}  // namespace

Status ImgANM::Read(ImgDesc* desc)
{
    char extension[256];
    if (!AtariLoadEntireFile(kMinFileSize, kMaxFileSize, extension))
        return RecordedFailure();
    size_ = dataSize;
    bytes_ = std::move(fileData);
    cursor = nullptr;
    const ByteReader file = Bytes();
    if (!IsAnim(file))
        return Fail("Not a valid %s file", typeName);
    IffChunks first;
    TRY(IndexFrames(file, first));

    layout_.chunks = first;
    layout_.planeLines = true;
    TRY(ReadBitmapHeader(file, layout_, false));
    TRY(PlanBitmap(layout_));
    frameBytes_ = size_t(layout_.lineBytes) * layout_.height;
    for (uint32_t k = 1; k < frames_.size(); ++k)
        TRY(CheckFrame(k));
    // The pixel limit, before the frame buffers are allocated; the pixels
    // themselves come with the first frame (a true-colour one has no indices).
    TRY(AllocatePixels(0));
    indexedPixels.reset();
    for (ByteBuffer& buffer : buffers_) {
        buffer = AllocateZeroed(frameBytes_ + 4);
        if (!buffer)
            return Fail("Could not allocate buffer of size %u", unsigned(frameBytes_ + 4));
    }
    TRY(Step(0));
    built_ = 0;
    TRY(Render(desc, 0));
    // The whole chain is played once, so that a damaged delta refuses the
    // file instead of stopping the animation halfway.
    while (built_ + 1 < int64_t(frames_.size())) {
        TRY(Step(uint32_t(built_ + 1)));
        ++built_;
    }
    played_ = true;
    return Status::Ok();
}

// The frames' chunks, in file order. Chunks other than FORM ILBMs are
// passed over; anything behind the FORM ANIM is ignored.
Status ImgANM::IndexFrames(const ByteReader& file, IffChunks& first)
{
    const uint32_t length = file.u32be(4);
    if (length < 4 || uint64_t(length) + 8 > file.size())
        return Fail("Not a valid %s file", typeName);
    const size_t end = size_t(length) + 8;
    for (size_t at = 12; at < end;) {
        if (end - at < 8)
            return Fail("Not a valid %s file", typeName);
        const uint32_t n = file.u32be(at + 4);
        if (n > end - at - 8)
            return Fail("Not a valid %s file", typeName);
        if (file.matches(at, "FORM", 4) && n >= 4 && file.matches(at + 8, "ILBM", 4)) {
            IffChunks c;
            if (!WalkIffForm(file, at, n, c))
                return Corrupt(uint32_t(frames_.size()), "is damaged");
            if (frames_.empty())
                first = c;
            TRY(AddFrame(file, c));
        }
        at += 8 + size_t(n) + (n & 1);
    }
    if (frames_.empty())
        return Fail("Not a valid %s file", typeName);
    return Status::Ok();
}

Status ImgANM::AddFrame(const ByteReader& file, const IffChunks& c)
{
    const uint32_t k = uint32_t(frames_.size());
    AnimFrame f;
    f.cmap = c.cmap.present ? c.cmap : k > 0 ? frames_.back().cmap : IffSpan{};
    if (c.anhd.present) {
        // The pad behind the option bits may be missing.
        if (c.anhd.length < 24)
            return Corrupt(k, "has a short ANHD");
        const ByteReader anhd = file.sub(c.anhd.at, c.anhd.length);
        f.operation = anhd.u8(0);
        f.reltime = anhd.u32be(14);
        f.interleave = anhd.u8(18) ? anhd.u8(18) : 2;
        f.bits = anhd.u32be(20);
    }
    if (k == 0 && (!c.bmhd.present || !c.body.present))
        return Fail("Not a valid %s file: the first frame is no picture", typeName);
    if (c.body.present) {
        f.body = c.body;
        f.operation = 0;
    } else if (!c.anhd.present || f.operation == 0) {
        return Corrupt(k, "has neither a picture nor a delta");
    } else if (!c.dlta.present && (f.operation == 5 || f.operation == 7 || f.operation == 8)) {
        return Corrupt(k, "has no delta");
    } else {
        f.dlta = c.dlta;
    }
    frames_.push_back(f);
    return Status::Ok();
}

// What a delta frame asks for is refused before any frame is decoded.
Status ImgANM::CheckFrame(uint32_t k)
{
    const AnimFrame& f = frames_[k];
    if (f.body.present)
        return Status::Ok();
    if (f.operation != 5 && f.operation != 7 && f.operation != 8)
        return Fail("unsupported ANIM compression %u", f.operation);
    if (f.interleave > 2)
        return Fail("unsupported ANIM interleave %u", f.interleave);
    // Operation 5's bit 3 ("run-length coded") is set by writers to no effect.
    const uint32_t allowed = f.operation == 5 ? 0x2 | 0x8 : 0x1;
    if (f.bits & ~allowed)
        return Fail("unsupported ANIM options 0x%X for compression %u", f.bits, f.operation);
    // How an 8 with longs codes a row that is not a whole number of longs is not known.
    if (f.operation == 8 && (f.bits & 1) && layout_.rowBytes % 4 != 0)
        return Fail("unsupported ANIM compression 8 with long columns at width %u", layout_.width);
    return Status::Ok();
}

Status ImgANM::Step(uint32_t k)
{
    const AnimFrame& f = frames_[k];
    uint8_t* frame = buffers_[k % 2].get();
    if (f.body.present) {
        std::span<const uint8_t> lines;
        TRY(UnpackBody(layout_, Bytes().sub(f.body.at, f.body.length), lines));
        if (lines.size() < frameBytes_)
            return Corrupt(k, "has a short body");
        std::memcpy(frame, lines.data(), frameBytes_);
        workBuffers[0].reset();
        return Status::Ok();
    }
    // The delta changes a copy of frame k - interleave; frame 1 of a
    // double-buffered animation starts from frame 0.
    if (f.interleave == 1 || k == 1)
        std::memcpy(frame, buffers_[(k - 1) % 2].get(), frameBytes_);
    return ApplyDelta(k, frame);
}

Status ImgANM::ApplyDelta(uint32_t k, uint8_t* frame)
{
    const AnimFrame& f = frames_[k];
    const ByteReader dlta = Bytes().sub(f.dlta.at, f.dlta.length);
    const IffLayout& p = layout_;
    VerticalDelta d;
    if (f.operation == 5) {
        // One column per byte of the picture's width: the pad byte of a
        // width that is no multiple of 16 is left as it is.
        d.planes = 16;
        d.columns = (p.width + 7) / 8;
        d.xorMode = (f.bits & 2) != 0;
    } else {
        d.elementSize = (f.bits & 1) ? 4 : 2;
        d.columns = (p.rowBytes + d.elementSize - 1) / d.elementSize;
        d.planes = f.operation == 7 ? 8 : 16;
        d.dataPointers = f.operation == 7 ? 32 : 0;
        d.codeSize = f.operation == 8 ? d.elementSize : 1;
    }
    for (uint32_t plane = 0; plane < std::min(d.planes, p.planes); ++plane) {
        if (!dlta.has(4 * size_t(plane), 4) || (d.dataPointers && !dlta.has(d.dataPointers + 4 * plane, 4)))
            return Corrupt(k, "reads past its delta");
        const uint32_t codeAt = dlta.u32be(4 * size_t(plane));
        if (codeAt == 0)
            continue;  // the plane is unchanged
        const uint32_t dataAt = d.dataPointers ? dlta.u32be(d.dataPointers + 4 * plane) : codeAt;
        if (codeAt >= dlta.size() || dataAt > dlta.size())
            return Corrupt(k, "points outside its delta");
        Cursor code{dlta, codeAt};
        Cursor data{dlta, dataAt};
        TRY(ApplyPlane(k, frame, plane, d, code, d.dataPointers ? data : code));
    }
    return Status::Ok();
}

// One plane's columns, left to right, each a count of ops: a skip of rows, a
// run of one value, or a literal of several. Every value is stored (or
// XORed) at its row of the column, one element wide.
Status ImgANM::ApplyPlane(uint32_t k, uint8_t* frame, uint32_t plane, const VerticalDelta& d, Cursor& code,
                          Cursor& data)
{
    const IffLayout& p = layout_;
    const uint64_t literal = uint64_t(1) << (8 * d.codeSize - 1);
    for (uint32_t c = 0; c < d.columns; ++c) {
        const size_t column = size_t(plane) * p.rowBytes + size_t(c) * d.elementSize;
        // A long column that sticks out of the row stores its first word only.
        const uint32_t width = std::min<uint32_t>(d.elementSize, p.rowBytes - c * d.elementSize);
        uint64_t ops = 0;
        if (!code.Take(d.codeSize, ops))
            return Corrupt(k, "reads past its delta");
        uint64_t y = 0;
        for (uint64_t i = 0; i < ops; ++i) {
            uint64_t op = 0, count = 0;
            if (!code.Take(d.codeSize, op))
                return Corrupt(k, "reads past its delta");
            if (op != 0 && op < literal) {
                y += op;
                continue;
            }
            const bool run = op == 0;
            if (run && !code.Take(d.codeSize, count))
                return Corrupt(k, "reads past its delta");
            if (!run)
                count = op - literal;
            if (y > p.height || count > p.height - y)
                return Corrupt(k, "writes past the bottom row");
            size_t from = 0;
            if (!data.Pass(run ? 1 : count, d.elementSize, from))
                return Corrupt(k, "reads past its delta");
            const uint8_t* value = data.dlta.data() + from;
            for (uint64_t r = 0; r < count; ++r, ++y) {
                uint8_t* to = frame + size_t(y) * p.lineBytes + column;
                const uint8_t* v = run ? value : value + size_t(r) * d.elementSize;
                for (uint32_t b = 0; b < width; ++b)
                    to[b] = d.xorMode ? uint8_t(to[b] ^ v[b]) : v[b];
            }
        }
    }
    return Status::Ok();
}

// The frame as an ILBM of the first frame's header with the CMAP in force.
Status ImgANM::Render(ImgDesc* desc, uint32_t k)
{
    IffLayout p = layout_;
    p.chunks.cmap = frames_[k].cmap;
    p.chunks.cmapColours = p.chunks.cmap.length / 3;
    const std::span<const uint8_t> lines(buffers_[k % 2].get(), frameBytes_);
    return ShowBitmap(p, Bytes(), lines, desc);
}

// Frame k shows until frame k + 1 appears, reltime(k + 1) jiffies later;
// the last frame shows for its own reltime, and 0 counts as one jiffy.
uint32_t ImgANM::FrameDelayMs(uint32_t index) const
{
    if (!played_ || frames_.size() < 2 || index >= frames_.size())
        return 0;
    const uint32_t next = index + 1 < frames_.size() ? index + 1 : index;
    const uint64_t jiffies = std::max<uint32_t>(frames_[next].reltime, 1);
    return uint32_t(std::min<uint64_t>(jiffies * 1000 / kJiffiesPerSecond, kMaxDelayMs));
}

// The next frame costs one delta and the one before the shown frame none (it
// is still in its buffer); any other replays the chain from frame 0.
Status ImgANM::ShowFrame(ImgDesc* desc, uint32_t index)
{
    if (!played_)
        return Img::ShowFrame(desc, index);
    if (index >= frames_.size())
        return Fail("No frame %u in this %s file", unsigned(index), typeName);
    const bool held = built_ >= 0 && (int64_t(index) == built_ || int64_t(index) + 1 == built_);
    if (!held) {
        if (int64_t(index) < built_)
            built_ = -1;
        while (built_ < int64_t(index)) {
            const uint32_t k = uint32_t(built_ + 1);
            if (const Status step = Step(k); !step) {
                built_ = -1;  // the buffers are no longer what they were
                return step;
            }
            built_ = k;
        }
    }
    return Render(desc, index);
}

constexpr ImgMagic kMagic[] = {{"FORM", 0, "ANIM", 8}};

ImgClassInfo* GetImgClassInfoANM(ImgClassInfo* info)
{
    return ProvideImgClass<ImgANM>(info, {.displayName = "IFF animation",
                                          .filePattern = kPattern,
                                          .className = "ImgANM",
                                          .version = ImgVersion(1, 0),
                                          .detect = DetectEntry<DetectANM>,
                                          .claim = ClaimANM,
                                          .openFamily = "IFF animation (*.anim, *.anm)",
                                          .mimeType = "video/x-anim",
                                          .magic = kMagic});
}
