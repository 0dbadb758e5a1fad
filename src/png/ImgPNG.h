// Portable Network Graphics writer. It stores a published picture as a PNG
// file: palette pictures at the bit depth their highest index needs (greyscale
// when the palette is all grey), true colour as 8-bit RGB. It has no Read, so
// opening a PNG file fails with the base class's message.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <vector>

#include "core/Img.h"

class AtomicFile;
struct DeflateResult;

class ImgPNG : public Img {
public:
    ImgPNG() { typeName = "PNG"; }
    using Img::Write;
    // Writes desc->fileName. The file appears only once it is complete: a
    // failed write leaves an existing file as it was.
    int Write(ImgDesc* desc) override;
    // Writes the picture into `output`, which the caller has created and
    // commits (or discards) itself: the converter, whose rule for existing
    // files differs. desc->fileName names the target for the texts only.
    int WriteTo(ImgDesc* desc, AtomicFile& output);

    // An animated PNG of an indexed picture whose colours change from frame
    // to frame (colour cycling): frame 0 is the still picture and the image
    // that readers without animation support show; each later frame stores
    // only the rectangle whose colours changed. `colours` of a frame holds
    // 256 entries 0x00RRGGBB for the picture's palette indexes.
    struct AnimationFrame {
        uint32_t delayMs = 0;
        const uint32_t* colours = nullptr;
    };
    int WriteAnimation(ImgDesc* desc, std::span<const AnimationFrame> frames);
    int WriteAnimationTo(ImgDesc* desc, std::span<const AnimationFrame> frames, AtomicFile& output);

    // Aim for the smallest file instead of the standard compressor's stream:
    // the smallest Deflate parse, lines filtered where that compresses
    // better, and a palette picture's colours reduced to those it uses, in
    // the order that compresses best, or as greyscale levels; a true-colour
    // picture of at most 256 colours is tried as a palette picture too. The
    // pixels stay the same, and so do the chunks other than IHDR and PLTE.
    bool smallest = false;

private:
    // Takes the size, aspect and file name of the picture to write; fails
    // for a size the writer cannot hold or missing pixels or palette.
    int TakePicture(const ImgDesc* desc);
    // Runs `write` with `output` as the file it writes into (WriteTo, WriteAnimationTo).
    int WriteInto(AtomicFile& output, const std::function<int()>& write);
    // Copies the picture's lines top line first, each behind a filter byte 0,
    // true colour as red, green, blue.
    void PrepareLines(const ImgDesc* desc);
    // For an all-grey palette: spreads the ST medium-resolution greys evenly
    // and, when every grey is a level of `depth`, replaces the pixels by
    // their levels. Returns whether the picture became a greyscale image.
    bool SpreadGreys(int resolutionType, uint32_t depth, uint32_t* paletteOut, uint32_t entries);
    // Packs every line to `depth` bits per pixel, in place; sets bufferSize.
    void PackLines(uint32_t depth);
    // Writes the file: into the caller's file during WriteTo, else through
    // an atomic file that replaces the target only when complete.
    int CommitFile(const std::function<int()>& writeContents);
    // The signature, IHDR, pHYs (unequal aspect) and PLTE (colour type 3).
    int WriteHead(uint32_t depth, uint8_t colourType, const uint32_t* paletteOut, uint32_t entries, bool withAspect);
    // One chunk of `prefix` and a zlib stream of the data (IDAT, fdAT), from
    // the smallest parse in the smallest mode.
    int WriteCompressedChunk(const char* type, std::span<const uint8_t> prefix, const uint8_t* data, uint32_t length);
    // One chunk of `prefix` and the zlib stream around a Deflate stream.
    int WriteZlibChunk(const char* type, std::span<const uint8_t> prefix, const uint8_t* stream,
                       const DeflateResult& result);
    int WriteContents(uint32_t depth, uint8_t colourType, const uint32_t* paletteOut, uint32_t entries,
                      bool withAspect);
    // The smallest mode's file: the image data in every form this writer
    // knows (line filters; when the picture can be shown through a palette,
    // `indexLines` (unpacked index lines of `indexColours`) under reduced
    // palettes in several orders and as greyscale), ranked by the standard
    // compressor; the best of them get the smallest parse. Never larger
    // than WriteContents' file.
    int WriteSmallestContents(const std::vector<uint8_t>& indexLines, const uint32_t* indexColours, uint32_t depth,
                              uint8_t colourType, const uint32_t* paletteOut, uint32_t entries, bool withAspect);
    // Writes one chunk: its length, the type, the parts of its data one after
    // the other, and the CRC-32 of type and data.
    int WriteChunk(const char* type, std::initializer_list<std::span<const uint8_t>> parts);
    int WriteBytes(const void* bytes, size_t n);

    AtomicFile* target_ = nullptr;  // the caller's file during WriteTo
    AtomicFile* output_ = nullptr;  // the file being written
};

// Packs `count` palette indices of `depth` bits (1, 2 or 4) into bytes, the
// first in the high bits. `out` may start at or before `indices` (in place).
void PackPixels(const uint8_t* indices, uint32_t count, uint32_t depth, uint8_t* out);

// 1000 for the PNG signature followed by an IHDR chunk header, else 0.
int32_t DetectPNG(const uint8_t* data, uint32_t available);
