// Img: the base class of every picture class. It holds one picture from the
// moment its file is opened until the viewer closes it: the loaded bytes, the
// decoded pixels, the palette and the failure text.
//
// Operations return a Status; a failure also leaves its message in errorText
// through Img::Fail.
#pragma once

#include <array>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "core/Buffers.h"
#include "core/ByteReader.h"
#include "core/ImgDesc.h"
#include "core/Status.h"

static_assert(std::endian::native == std::endian::little,
              "palette entries are stored as blue, green, red, 0 in memory");

// The screen resolution an Atari picture is set up for. A file's resolution
// word is kept as it is (values above High are refused where pixels are
// converted); Guess chooses one of the three from the pixels.
enum class AtariResolution : uint8_t { Low = 0, Medium = 1, High = 2, Guess = 255 };

// Medium-resolution screens are shown with every line twice, so that they
// keep the proportions of the screen.
enum class LineDoubling : uint8_t { None, DoubleMediumLines };

// How Img::SetupAtariPicture and its first steps lay out the picture.
struct AtariPictureOptions {
    uint32_t width = 0;   // 0: the resolution's screen width (320 or 640)
    uint32_t height = 0;  // 0: the resolution's screen height (200 or 400)
    LineDoubling lines = LineDoubling::DoubleMediumLines;
    AtariResolution resolution = AtariResolution::Low;
};

// The size of a 16-bit high-colour picture.
struct HighColourOptions {
    uint32_t width = 0;
    uint32_t height = 0;
};

class Img {
public:
    Img();
    virtual ~Img();
    Img(const Img&) = delete;
    Img& operator=(const Img&) = delete;

    // Reading. The base version fails with "not implemented".
    virtual Status Read(ImgDesc* desc);

    // ---- animations: a sequence of frames, each shown for its delay ----
    // A still picture is one frame. Read publishes frame 0; the others are
    // decoded on request from the file's delta chain, so that a long
    // animation is never held as all its frames at once.
    // The number of frames, known once Read has succeeded.
    virtual uint32_t FrameCount() const { return 1; }
    // How long frame `index` is shown, in milliseconds (0 for a still picture).
    virtual uint32_t FrameDelayMs(uint32_t index) const;
    // How many times the animation is played through: 0 for ever.
    virtual uint32_t LoopCount() const { return 0; }
    // Publishes frame `index` (below FrameCount) into desc as Read published
    // frame 0: the same size and kind of pixels; the pixels and the palette
    // change. The next frame after the shown one costs one delta; any other
    // may replay the chain from frame 0. A damaged delta fails with the
    // class's text and leaves the last good frame shown. The base version
    // has frame 0 only.
    virtual Status ShowFrame(ImgDesc* desc, uint32_t index);

    // ---- base services (Img.cpp) ----
    void ReleaseAll();
    int CloseFile();
    // Records a failure: stores its text in errorText, releases the loaded
    // file data and closes the file; returns the failure.
    Status Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Status FailV(const char* format, va_list args);
    // Records `result` as Fail does when it is a failure; returns it.
    Status Record(Status result);
    // The failure already recorded in errorText, for passing on the result
    // of a step that reports success as an int.
    Status RecordedFailure() const { return Status::Failure(errorText); }
    // The loaded file's bytes (dataSize of them); empty without a file.
    ByteReader FileBytes() const { return ByteReader(fileData.get(), fileData ? dataSize : 0); }
    // The loaded file's bytes from offset `at` to its end; empty when `at` lies beyond it.
    ByteReader FileBytesFrom(size_t at) const
    {
        const ByteReader all = FileBytes();
        return at <= all.size() ? all.sub(at, all.size() - at) : ByteReader();
    }
    Status CheckDimensions();
    // Allocates `bytes` pixel bytes (and 4 more) as indexedPixels, or as
    // rgbPixels when bitsPerPixel is above 8.
    Status AllocatePixels(uint32_t bytes);
    Status FlipVertical(int mask);
    void ResetDesc(ImgDesc* desc);
    void Publish(ImgDesc* desc, const char* text);
    // The end of a true-colour reader: frees the loaded file and the index
    // buffer, turns rgbPixels bottom line first and publishes them without a
    // palette. text may be null.
    Status PublishTrueColour(ImgDesc* desc, const char* text);
    void SetDescription(const char* text);
    void GetTypeInfo(uint8_t* paletteBitsOut, const char** typeNameOut, const char** descriptionOut) const;

    // ---- whole-file loading (Loading.cpp) ----
    // extensionOut receives the file name's extension (with its "."), at most 255 characters.
    Status AtariLoadEntireFile(uint32_t minSize, uint32_t maxSize, char* extensionOut);
    // Opens the picture's bytes for reading: `memory` when set, else the file
    // fileName names (OpenInputFile). Null with the reason on failure.
    std::FILE* OpenSource(std::string* reason) const;
    Status OpenAndMeasure(uint32_t minSize);
    Status ReadBytes(void* buffer, uint32_t count);
    Status ReadRemainder(uint32_t headerBytes);
    // Length of the open `file` (its position is left at the start); -1 on error.
    int64_t FileLength();
    Status LoadHead(const std::filesystem::path& path, uint32_t maxBytes, const uint8_t** data, uint32_t* available,
                    uint32_t* fileSizeOut, uint8_t* packerNumber, uint8_t** unpacked);
    // Packed-file recognition on the open `file` (DepackIfPacked of src/depack):
    // a packed file leaves its unpacked bytes in unpackedData and unpackedSize,
    // and the file closed.
    Status DepackIfPacked(uint32_t& headerBytes, uint32_t& unpackedSizeOut, uint32_t& size, uint8_t& packerNumber);

    // ---- Atari conversions (Atari.cpp) ----
    void DecodeAtariPalette(const uint8_t* words, uint32_t* entries, uint32_t count) const;
    void DetectPaletteDepth(const uint8_t* words, uint32_t count);
    void ColumnPlanesToInterleaved(const uint8_t* source, uint8_t* target, uint32_t width, uint32_t height);

    // ---- palette processing (Palette.cpp) ----
    Status CountColours(ImgDesc* desc, int mask);
    Status ReduceColours(ImgDesc* desc);
    Status DiscardPixels(ImgDesc* desc, int mask);
    Status RemoveRedundantColours(ImgDesc* desc, int mask);
    Status SortPalette(ImgDesc* desc, int mask);
    // RemoveRedundantColours, then SortPalette, with one pass over the pixels.
    Status RemoveRedundantColoursAndSort(ImgDesc* desc, int mask);
    // Takes `count` entries of `stride` bytes from `source`. Fails when count
    // is outside 1..256 or the entries reach past the source.
    Status SetPalette(std::span<const uint8_t> source, uint32_t redOffset, uint32_t greenOffset,
                      uint32_t blueOffset, uint32_t stride, uint32_t count);

    // ---- Atari picture set-up (Setup.cpp) ----
    // Sizes the picture for `options` and allocates its pixels (a Guess
    // without pixels to guess from is low resolution); converts nothing.
    Status AllocateAtariPicture(const AtariPictureOptions& options);
    // AllocateAtariPicture, then the screen memory in `screen` (interleaved
    // bit planes) to one byte per pixel. Fails with "Not a valid %s file"
    // when the screen is shorter than the picture needs. With bottomUp set,
    // a picture whose lines are neither doubled nor compacted is written
    // bottom line first, as it is published, and *bottomUp stays true;
    // otherwise it becomes false and the lines are top first.
    Status ConvertAtariScreen(ByteReader screen, const AtariPictureOptions& options, bool* bottomUp = nullptr);
    // ConvertAtariScreen, then the palette words in `paletteWords` (one per
    // colour of the resolution), and publishes the picture.
    Status SetupAtariPicture(ImgDesc* desc, ByteReader screen, ByteReader paletteWords,
                             const AtariPictureOptions& options);
    // Publishes the big-endian 16-bit pixels (5 red, 6 green, 5 blue bits) at
    // the start of `pixels` as a true-colour picture.
    Status SetupHighColour(ImgDesc* desc, ByteReader pixels, const HighColourOptions& options);
    void NextRawPalette(ImgPaletteState* state, uint8_t resolution);

    // ---- depackers and run-length decoders for picture data (src/depack):
    // forwards to the functions of depack/Depack.h and depack/RunLength.h that
    // record a failure as Fail does.
    // variant 2: the Pack-Ice 2.10 layout; 3: the 2.40 layout.
    Status DepackIce(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n, int variant);
    Status DepackSpxLongwords(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n);
    // PackBits; it cannot fail: it stops where either side ends, and the
    // callers judge from what is left. The four outputs may be null.
    void DecodePackBits(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t targetLength,
                       uint32_t* sourceLeft, uint32_t* targetLeft, const uint8_t** sourceEnd, uint8_t** targetEnd);
    Status DecodeWordRuns(const uint8_t* commands, uint32_t commandLength, const uint8_t* data, uint32_t dataLength,
                          uint8_t* target, uint32_t targetLength, uint8_t** targetEnd, int vdatMode);

    // ---- fields ----
    uint8_t bitsPerPixel = 0;
    std::FILE* file = nullptr;
    const char* typeName = "";
    uint32_t dataSize = 0;
    uint32_t fileSize = 0;
    // The file's first 16 bytes, read by the packer test before the rest.
    uint8_t header[16] = {};
    uint32_t height = 0;
    std::filesystem::path fileName;
    // The file's bytes when they come from memory rather than the file system.
    ImgBytes memory;
    ByteBuffer fileData;
    uint8_t* cursor = nullptr;
    char description[32] = {};
    ByteBuffer indexedPixels;
    ByteBuffer rgbPixels;
    uint32_t filePaletteSize = 0;
    int32_t paletteSize = 0;
    ImgPaletteState* paletteState = nullptr;
    uint32_t palette[256] = {};
    uint32_t scratchPalette[256] = {};
    ByteBuffer rowScratch;
    std::array<ByteBuffer, 6> workBuffers;
    int32_t hasPalette = 0;
    ByteBuffer unpackedData;
    uint32_t unpackedSize = 0;
    uint32_t width = 0;
    uint32_t aspectX = 1;
    uint32_t aspectY = 1;
    uint8_t used[256] = {};
    ColourTableLease colourIndexTable;
    std::string errorText;
    std::filesystem::path errorFile;
    uint8_t paletteBits = 9;
    uint8_t resolutionType = 3;
    // Set by the front end before Read: AllocatePixels refuses a picture of
    // more pixels (0: no limit) and sets overPixelLimit. This catches the
    // classes whose header size is only known once their reader has run.
    uint64_t maxPixels = 0;
    bool overPixelLimit = false;

private:
    // Shared by CountColours, ReduceColours and RemoveRedundantColours.
    void CountIndexed(ImgDesc* desc);
    Status CountRgb(ImgDesc* desc);
    // With `deferred` set, the pixels are left alone and their new values
    // are composed into deferred[old value] instead.
    Status CleanPalette(ImgDesc* desc, int mask, int sort, uint8_t* deferred = nullptr);
    void RemapPixels(const uint8_t* remap);
};

// Greatest common divisor (Euclid); Gcd(0, 0) = 0.
uint32_t Gcd(uint32_t a, uint32_t b);

// 1 when the bytes at i0, i1 and i2 are equal in each of `count` elements of
// `stride` bytes; min and max receive the smallest and largest such value.
int IsGreyscale(const uint8_t* data, uint32_t count, uint32_t i0, uint32_t i1, uint32_t i2, uint32_t stride,
                uint8_t* min, uint8_t* max);

// The extension of the last path component with its leading ".", or "".
// At most 255 characters are stored, plus the terminator.
void GetExtension(const std::filesystem::path& path, char* extensionOut);
std::string GetExtension(const std::filesystem::path& path);

// Opens a picture file for reading. The open cannot block (a named pipe or a
// device given by mistake would otherwise wait forever), and anything that is
// not a regular file is refused. Null on failure, with *reason holding the
// system's text ("Permission denied") or "Not a regular file (named pipe)".
std::FILE* OpenInputFile(const std::filesystem::path& path, std::string* reason);

// Process-wide flag given to InitImgClasses; Img::Publish copies it.
extern unsigned g_wideNames;

// The guard against processor faults inside a decoder. Img::AtariLoadEntireFile
// installs it for the calling thread; the viewer supplies the translator. By
// default nothing is installed.
using FaultTranslatorInstaller = void (*)();
extern FaultTranslatorInstaller g_installFaultTranslator;
void InstallFaultTranslator();
