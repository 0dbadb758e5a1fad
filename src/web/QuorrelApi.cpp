/*
 * Keeps one opened picture behind each handle and answers the page's calls from that handle's
 * members. Opening decodes the bytes, sets up the colour table and draws an RGBA copy; advancing
 * or resetting the cycling changes the table and then redraws the copy, so the two agree between
 * calls. Descriptions and encoded files are built on request into the handle, and the pointers
 * returned to the page point into it. A failed open still yields a handle that carries the error
 * text, while its sizes and counts read as 0.
 */
#include "web/QuorrelApi.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/ColourCycling.h"
#include "app/CycleAnimation.h"
#include "app/OpenFlow.h"
#include "app/PictureDescription.h"
#include "png/PngWriter.h"

// The page's limit on a picture's pixels: its decoded form, the shown RGBA
// copy and a PNG's lines must fit in the module's memory cap together.
constexpr uint64_t kWebMaxPixels = uint64_t(1) << 25;

struct QuorrelPicture {
    std::string name;
    OpenedPicture opened;
    // True only after a successful open with a non-zero width and height; opened.desc is read
    // through the interface only when this is set.
    bool ok = false;
    // Set by a failed open or a failed quorrel_write; a later write on an open picture clears it
    // first.
    std::string error;
    ColourCycling cycling;
    CyclingClock clock;
    // Stays all zero for true colour pictures and failed opens.
    ColourTable colours{};
    std::vector<uint8_t> rgba;
    std::vector<ColourRange> ranges;
    std::string text;  // the last description asked for
    std::vector<uint8_t> output;
};

namespace {

// Opens the bytes as one picture. Containers (disk images, archives) are to
// be recognised here, before the picture classes are tried, so that the page
// can list their pictures and open each through this same function.
OpenResult OpenInputBytes(const std::string& name, ImgBytes bytes, OpenedPicture& picture)
{
    return OpenPictureBytes(name, std::move(bytes), picture, kWebMaxPixels, kPictureTooLargeText);
}

// Draws the shown colours (indexed) or the B,G,R pixels into the RGBA copy, top line first.
void DrawPixels(QuorrelPicture& p)
{
    const ImgDesc& desc = p.opened.desc;
    const size_t width = desc.width, height = desc.height;
    // At the limit of 2^25 pixels this comes to 2^27 bytes, which still fits a 32-bit size_t.
    p.rgba.resize(width * height * 4);
    // Each palette index's RGBA bytes, opaque.
    uint32_t rgba[256];
    for (size_t i = 0; i < 256; ++i) {
        const uint32_t c = p.colours[i];
        // Bytes are stored one by one, so the order in memory is R, G, B, A on any processor:
        // 0x00FF8000 becomes FF 80 00 FF.
        const uint8_t bytes[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 255};
        std::memcpy(&rgba[i], bytes, 4);
    }
    for (size_t y = 0; y < height; ++y) {
        uint8_t* to = p.rgba.data() + y * width * 4;
        // The decoded lines lie bottom line first and without padding. For 320 x 200, y = 0 starts
        // at pixel 199 * 320 = 63680.
        const size_t line = (height - 1 - y) * width;
        if (desc.indexedPixels) {
            // One byte per pixel; the table covers all 256 values, so no index needs a check.
            const uint8_t* from = desc.indexedPixels + line;
            for (size_t x = 0; x < width; ++x)
                std::memcpy(to + 4 * x, &rgba[from[x]], 4);
            continue;
        }
        const uint8_t* bgr = desc.rgbPixels + line * 3;
        for (size_t x = 0; x < width; ++x, to += 4, bgr += 3) {
            to[0] = bgr[2];
            to[1] = bgr[1];
            to[2] = bgr[0];
            to[3] = 255;
        }
    }
}

// Returns colours and clock to the starting state, for both opening and resetting. It leaves the
// RGBA copy alone, so the caller must run DrawPixels afterwards.
void SetUpCycling(QuorrelPicture& p)
{
    p.cycling.Clear();
    p.clock = CyclingClock{};
    p.colours.fill(0);
    if (p.opened.desc.indexedPixels)
        SetUpColourCycling(p.opened.desc, p.opened.paletteState, p.cycling, p.colours);
}

}  // namespace

extern "C" {

int quorrel_init(void)
{
    // The static runs the initialisation on the first call only; later calls repeat its result, a
    // failure included.
    static const int ready = InitQuorrelImageCore();
    return ready;
}

QuorrelPicture* quorrel_open(const char* name, const uint8_t* bytes, uint32_t size)
{
    std::unique_ptr<QuorrelPicture> p(new (std::nothrow) QuorrelPicture);
    if (!p)
        return nullptr;
    // A std::string must not be built from a null pointer, so a missing name becomes an empty one.
    p->name = name ? name : "";
    // Null bytes give an empty vector, whatever size says.
    auto data = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + (bytes ? size : 0));
    const OpenResult result = OpenInputBytes(p->name, std::move(data), p->opened);
    // An image without lines or columns counts as a failed open even when its status is Ok.
    if (result.status == OpenStatus::Ok && p->opened.desc.width != 0 && p->opened.desc.height != 0) {
        p->ok = true;
        p->ranges = CyclingRanges(p->opened.paletteState);
        // Must come before DrawPixels, which takes an indexed picture's colours from the table set
        // here.
        SetUpCycling(*p);
        DrawPixels(*p);
    } else {
        p->error = result.status == OpenStatus::UnknownFormat && result.error.empty() ? kUnknownFormatText
                                                                                       : result.error;
        // A failed open must never leave the text empty, because an empty text tells the page that
        // nothing failed.
        if (p->error.empty())
            p->error = "Read failed";
        p->opened.image.reset();
    }
    // Ownership passes to the caller, who gives the handle back through quorrel_close.
    return p.release();
}

void quorrel_close(QuorrelPicture* picture) { delete picture; }

const char* quorrel_error(const QuorrelPicture* picture) { return picture ? picture->error.c_str() : "No picture"; }

uint32_t quorrel_width(const QuorrelPicture* p) { return p && p->ok ? p->opened.desc.width : 0; }
uint32_t quorrel_height(const QuorrelPicture* p) { return p && p->ok ? p->opened.desc.height : 0; }
// Clamped to at least 1, so a zero or negative aspect never reaches the page; without a picture
// the answer is 1 as well.
int32_t quorrel_aspect_x(const QuorrelPicture* p) { return p && p->ok ? std::max(p->opened.desc.reducedAspectX, 1) : 1; }
int32_t quorrel_aspect_y(const QuorrelPicture* p) { return p && p->ok ? std::max(p->opened.desc.reducedAspectY, 1) : 1; }

const uint8_t* quorrel_pixels(QuorrelPicture* p) { return p && p->ok ? p->rgba.data() : nullptr; }
const uint32_t* quorrel_colours(const QuorrelPicture* p) { return p ? p->colours.data() : nullptr; }
uint32_t quorrel_palette_size(const QuorrelPicture* p)
{
    return p && p->ok && p->opened.desc.indexedPixels ? p->opened.desc.paletteSize : 0;
}

uint32_t quorrel_range_count(const QuorrelPicture* p)
{
    return p && p->ok && p->opened.desc.indexedPixels ? uint32_t(p->ranges.size()) : 0;
}

int32_t quorrel_range_field(const QuorrelPicture* p, uint32_t range, uint32_t field)
{
    // The count is 0 for a null handle, a failed open and a true colour picture, so this one test
    // covers them too.
    if (range >= quorrel_range_count(p))
        return 0;
    const ColourRange& r = p->ranges[range];
    switch (field) {
    case 0: return r.low;
    case 1: return r.high;
    case 2: return int32_t(r.periodMs);
    case 3: return r.direction;
    default: return 0;
    }
}

uint32_t quorrel_advance(QuorrelPicture* p, uint32_t ms)
{
    if (!p || !p->ok || p->cycling.rangeCount == 0)
        return 0;
    const uint32_t ticks = AdvanceColourCycling(p->cycling, p->clock, ms, p->colours);
    // The pixels hold finished colours, not indexes, so a changed table means drawing the whole
    // picture again.
    if (ticks != 0)
        DrawPixels(*p);
    return ticks;
}

void quorrel_reset_cycling(QuorrelPicture* p)
{
    if (!p || !p->ok)
        return;
    SetUpCycling(*p);
    DrawPixels(*p);
}

const char* quorrel_describe(QuorrelPicture* p)
{
    if (!p)
        return "";
    // Works for failed opens too. The text shares its buffer with quorrel_information, so either
    // call replaces what the other returned.
    p->text = p->ok ? DescribePictureJson(p->name, p->name, p->opened) : DescribeFailureJson(p->name, p->error);
    return p->text.c_str();
}

const char* quorrel_information(QuorrelPicture* p)
{
    if (!p || !p->ok)
        return "[]";
    p->text = InformationRowsJson(DescribePicture(p->opened, p->name, p->cycling, 100, true));
    return p->text.c_str();
}

int quorrel_write(QuorrelPicture* p, int kind)
{
    // Returns before the error is cleared, so a failed open keeps its own text.
    if (!p || !p->ok)
        return 0;
    p->output.clear();
    p->error.clear();
    // The file is written from the description, not from the RGBA copy, so colours moved on by
    // quorrel_advance do not enter it.
    ImgDesc copy = p->opened.desc;
    // Any kind other than the smallest PNG and the APNG falls through to an ordinary PNG.
    PngWriter png(copy, PngOptions{kind == QUORREL_SMALLEST_PNG});
    Status status = Status::Ok();
    if (kind == QUORREL_APNG) {
        const CycleAnimation animation = BuildCycleAnimation(copy, p->opened.paletteState);
        if (animation.frames.empty() || !copy.indexedPixels) {
            p->error = "The picture has no colour cycling";
            return 0;
        }
        // These entries are given pointers to the colours inside animation, which must therefore
        // live until the write returns.
        std::vector<PngWriter::AnimationFrame> frames;
        frames.reserve(animation.frames.size());
        for (const CycleFrame& frame : animation.frames)
            frames.push_back({frame.delayMs, frame.colours.data()});
        status = png.WriteAnimationToMemory(frames, p->output);
    } else {
        status = png.WriteToMemory(p->output);
    }
    if (!status.ok()) {
        p->error = "Saving failed: " + status.text();
        // Drops whatever was written before the failure, so quorrel_output_size reads 0.
        p->output.clear();
        return 0;
    }
    return 1;
}

const uint8_t* quorrel_output(const QuorrelPicture* p) { return p ? p->output.data() : nullptr; }
uint32_t quorrel_output_size(const QuorrelPicture* p) { return p ? uint32_t(p->output.size()) : 0; }

}  // extern "C"
