// Portable Network Graphics writer. It stores a published picture as a PNG
// file: palette pictures at the bit depth their highest index needs (greyscale
// when the palette is all grey), true colour as 8-bit RGB; and the colour
// cycling of an indexed picture as an animated PNG.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "core/Img.h"
#include "core/ImgDesc.h"
#include "core/Status.h"

class AtomicFile;
struct DeflateResult;
struct FrameRect;

struct PngOptions {
    // Aim for the smallest file instead of the standard compressor's stream:
    // the smallest Deflate parse, lines filtered where that compresses
    // better, and a palette picture's colours reduced to those it uses, in
    // the order that compresses best, or as greyscale levels; a true-colour
    // picture of at most 256 colours is tried as a palette picture too. The
    // pixels stay the same, and so do the chunks other than IHDR and PLTE.
    bool smallest = false;
    // Threads the smallest mode may use. The file is the same for any number.
    unsigned threads = 1;
    // Write the image data with the fast Deflate mode (DeflateCompressFast)
    // instead of the standard compressor: a few times faster, some percent
    // larger. For thumbnails, which are written for every file a file
    // manager shows. The smallest mode takes precedence.
    bool fast = false;
};

class PngWriter {
public:
    // The picture must stay unchanged while the writer works on it.
    explicit PngWriter(const ImgDesc& picture, PngOptions options = {});

    // Writes picture.fileName. The file appears only once it is complete: a
    // failed write leaves an existing file as it was.
    Status Write();
    // Writes the picture into `output`, which the caller has created and
    // commits (or discards) itself: the converter, whose rule for existing
    // files differs. picture.fileName names the target for the texts only.
    Status WriteTo(AtomicFile& output);

    // An animated PNG of an indexed picture whose colours change from frame
    // to frame (colour cycling): frame 0 is the still picture and the image
    // that readers without animation support show; each later frame stores
    // only the rectangle whose colours changed, drawn on the canvas the frame
    // before leaves (kept, restored or cleared) and over it or replacing
    // it, whichever compresses smallest. `colours` of a frame holds 256
    // entries 0x00RRGGBB for the picture's palette indexes.
    struct AnimationFrame {
        uint32_t delayMs = 0;
        const uint32_t* colours = nullptr;
    };
    Status WriteAnimation(std::span<const AnimationFrame> frames);
    Status WriteAnimationTo(std::span<const AnimationFrame> frames, AtomicFile& output);

    // The same files in memory: `out` receives the bytes Write and
    // WriteAnimation would put in the file (on failure, what was written so
    // far). No file is touched; picture.fileName only names the output.
    Status WriteToMemory(std::vector<uint8_t>& out);
    Status WriteAnimationToMemory(std::span<const AnimationFrame> frames, std::vector<uint8_t>& out);
    // An animated PNG of a picture whose pixels change from frame to frame:
    // `show(i, &delayMs)` publishes frame i into the record this writer was
    // given (same size and kind of pixels) and gives its delay. Frame 0 is
    // the image that readers without animation support show; each later
    // frame stores only the rectangle that changed, stored as WriteAnimation
    // stores it. The frames are visited twice (a plan: the rectangles and
    // the colours; then the choices and the compression), one at a time, so
    // that no more than four frames' colours are held, and the compressed
    // frames until the file is written. A palette image when all frames
    // together use at most 256 colours, else true colour. The smallest mode
    // tries every frame's lines under the line filters and the file in
    // byte-wide indexes and grey levels too.
    struct FrameSequence {
        uint32_t count = 0;
        uint32_t loops = 0;  // plays of the whole sequence; 0 for ever
        std::function<Status(uint32_t index, uint32_t* delayMs)> show;
        // The work is bounded: frames past maxFrames, and the frame whose
        // rectangle takes the rectangles' pixels together past maxPixels, and
        // those after it, are left out (frame 0 is always written).
        uint32_t maxFrames = UINT32_MAX;
        uint64_t maxPixels = UINT64_MAX;
    };
    struct FramesWritten {
        uint32_t frames = 0;
        uint64_t durationMs = 0;
        bool capped = false;  // frames were left out for the limits
    };
    Status WriteFrames(const FrameSequence& sequence, FramesWritten* written = nullptr);
    Status WriteFramesTo(const FrameSequence& sequence, AtomicFile& output, FramesWritten* written = nullptr);

private:
    // Takes the size and aspect of the picture to write; fails for a size
    // the writer cannot hold or missing pixels or palette.
    Status TakePicture();
    // Runs `write` with `output` as the file it writes into (WriteTo, WriteAnimationTo).
    Status WriteInto(AtomicFile& output, const std::function<Status()>& write);
    // Runs `write` with `out` receiving the bytes instead of a file.
    Status WriteIntoMemory(std::vector<uint8_t>& out, const std::function<Status()>& write);
    // Copies the picture's lines top line first, each behind a filter byte 0,
    // true colour as red, green, blue.
    void PrepareLines();
    // For an all-grey palette whose every grey is exactly a level of
    // `depth`: replaces the pixels by their levels. Returns whether the
    // picture became a greyscale image.
    bool TakeGreyLevels(uint32_t depth, const uint32_t* paletteOut, uint32_t entries);
    // Packs every line to `depth` bits per pixel, in place; sets linesSize_.
    void PackLines(uint32_t depth);
    // Writes the file: into memory or the caller's file during
    // WriteToMemory and WriteTo, else through an atomic file that replaces
    // the target only when complete.
    Status CommitFile(const std::function<Status()>& writeContents);
    // The signature, IHDR, pHYs (unequal aspect) and PLTE (colour type 3).
    Status WriteHead(uint32_t depth, uint8_t colourType, const uint32_t* paletteOut, uint32_t entries,
                     bool withAspect);
    // One chunk of `prefix` and a zlib stream of the data (IDAT, fdAT), from
    // the smallest parse in the smallest mode.
    Status WriteCompressedChunk(const char* type, std::span<const uint8_t> prefix, const uint8_t* data,
                                uint32_t length);
    // One chunk of `prefix` and the zlib stream around a Deflate stream
    // whose uncompressed data has the Adler-32 `adler32`.
    Status WriteZlibChunk(const char* type, std::span<const uint8_t> prefix, std::span<const uint8_t> stream,
                          uint32_t adler32);
    Status WriteContents(uint32_t depth, uint8_t colourType, const uint32_t* paletteOut, uint32_t entries,
                         bool withAspect);
    // The smallest mode's file: the image data in every form this writer
    // knows (line filters; when the picture can be shown through a palette,
    // `indexLines` (unpacked index lines of `indexColours`) under reduced
    // palettes in several orders and as greyscale), ranked by the standard
    // compressor; the best of them get the smallest parse. Never larger
    // than WriteContents' file.
    Status WriteSmallestContents(const std::vector<uint8_t>& indexLines, const uint32_t* indexColours,
                                 uint32_t depth, uint8_t colourType, const uint32_t* paletteOut, uint32_t entries,
                                 bool withAspect);
    // Writes one chunk: its length, the type, the parts of its data one after
    // the other, and the CRC-32 of type and data.
    Status WriteChunk(const char* type, std::initializer_list<std::span<const uint8_t>> parts);
    // acTL: `frames` frames played `loops` times (0: for ever).
    Status WriteAnimationControl(uint32_t frames, uint32_t loops);
    // fcTL of one frame: its rectangle, delay, dispose and blend operations.
    Status WriteFrameControl(uint32_t sequence, const FrameRect& rect, uint32_t delayMs, uint8_t dispose,
                             uint8_t blend);
    // Produces frame `index`'s colours (0x00RRGGBB, top line first, the
    // picture's size) and its delay.
    using FrameColours = std::function<Status(uint32_t index, std::vector<uint32_t>& colours, uint32_t* delayMs)>;
    // The animated PNG of WriteAnimation and WriteFrames, after TakePicture:
    // frames visited twice (a plan, then the choice of how each is stored
    // and its compression), the file written from the compressed frames.
    Status WriteColourFrames(uint32_t count, uint32_t loops, uint32_t maxFrames, uint64_t maxPixels,
                             const FrameColours& frame, FramesWritten* written);
    Status WriteBytes(const void* bytes, size_t n);

    const ImgDesc& picture_;
    const PngOptions options_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    uint32_t bitsPerPixel_ = 8;  // 8: palette indexes, 24: true colour
    uint32_t aspectX_ = 1;
    uint32_t aspectY_ = 1;
    ByteBuffer lines_;            // the image data: lines behind their filter bytes
    uint32_t linesSize_ = 0;      // its bytes
    AtomicFile* target_ = nullptr;  // the caller's file during WriteTo
    AtomicFile* output_ = nullptr;  // the file being written
    std::vector<uint8_t>* memory_ = nullptr;  // the bytes being written during WriteToMemory
};
