// Img: the base class of every picture class. It holds one picture from the
// moment its file is opened until the viewer closes it: the loaded bytes, the
// decoded pixels, the palette, the failure text and the depackers' storage.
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
#include <string>

#include "core/ImgDesc.h"
#include "core/Status.h"

static_assert(std::endian::native == std::endian::little,
              "palette entries are stored as blue, green, red, 0 in memory");

// Buffers are allocated with malloc/calloc so that a failed allocation can be
// reported with its size instead of ending the program.
struct FreeDeleter {
    void operator()(void* p) const noexcept { std::free(p); }
};
using ByteBuffer = std::unique_ptr<uint8_t[], FreeDeleter>;

// The colour counting's table of one entry per 24-bit colour (32 MiB). Each
// thread keeps one between pictures: zeroing and faulting in 32 MiB for every
// picture would cost more than the whole rest of an open. The entries a
// count sets are remembered and put back to zero when the lease ends; a table
// that is already lent out (or that could not be kept) is a fresh one.
class ColourTableLease {
public:
    ColourTableLease() = default;
    ~ColourTableLease() { Release(); }
    ColourTableLease(const ColourTableLease&) = delete;
    ColourTableLease& operator=(const ColourTableLease&) = delete;

    // A zeroed table, null when it cannot be allocated.
    uint16_t* Acquire();
    // Records an entry that was set, so that Release can clear it.
    void Touched(uint32_t entry);
    void Release();
    uint16_t* get() const { return table_; }
    explicit operator bool() const { return table_ != nullptr; }

    struct Cache;

private:
    uint16_t* table_ = nullptr;
    Cache* cache_ = nullptr;  // the thread's cache when the table is its own
};
ByteBuffer AllocateBytes(size_t n);   // uninitialised; null on failure
ByteBuffer AllocateZeroed(size_t n);  // zeroed (calloc: untouched pages cost nothing); null on failure

// State of the backward bit reader (and, sharing its fields, the forward one).
struct BitReaderState {
    const uint8_t* start = nullptr;  // first byte of the packed data
    const uint8_t* pos = nullptr;    // backward: next unit below it; forward: next byte
    const uint8_t* end = nullptr;    // forward reader: first byte behind the buffer
    uint64_t acc = 0;                // valid bits are the low `count` bits
    uint32_t count = 0;
    bool reverseBytes = false;
    bool wordUnits = false;
    bool longUnits = false;
    bool exhausted = false;
    bool msbFirst = false;           // forward reader only
};

class Img {
public:
    Img();
    virtual ~Img();
    Img(const Img&) = delete;
    Img& operator=(const Img&) = delete;

    // Reading. The base version fails with "not implemented".
    virtual int Read(ImgDesc* desc);

    // ---- base services (Img.cpp) ----
    void ReleaseAll();
    int CloseFile();
    // Records a failure: stores its text in errorText, releases the loaded
    // file data and closes the file; returns the failure.
    Status Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Status FailV(const char* format, va_list args);
    // Records `result` as Fail does when it is a failure; returns it.
    Status Record(Status result);
    int CheckDimensions();
    int AllocatePixels();
    int FlipVertical(int mask);
    void ResetDesc(ImgDesc* desc);
    void Publish(ImgDesc* desc, const char* text);
    // The end of a true-colour reader: frees the loaded file and the index
    // buffer, turns rgbPixels bottom line first and publishes them without a
    // palette. text may be null.
    int PublishTrueColour(ImgDesc* desc, const char* text);
    void SetDescription(const char* text);
    void GetTypeInfo(uint8_t* paletteBitsOut, const char** typeNameOut, const char** descriptionOut) const;

    // ---- whole-file loading (Loading.cpp) ----
    // extensionOut receives the file name's extension (with its "."), at most 255 characters.
    int AtariLoadEntireFile(uint32_t minSize, uint32_t maxSize, char* extensionOut);
    int OpenAndMeasure(uint32_t minSize);
    int ReadBytes(void* buffer, uint32_t count);
    int ReadRemainder(uint32_t headerBytes);
    // Length of the open `file` (its position is left at the start); -1 on error.
    int64_t FileLength();
    int LoadHead(const std::filesystem::path& path, uint32_t maxBytes, const uint8_t** data, uint32_t* available,
                 uint32_t* fileSizeOut, uint8_t* packerNumber, uint8_t** unpacked);

    // ---- Atari conversions (Atari.cpp) ----
    void DecodeAtariPalette(const uint8_t* words, uint32_t* entries, uint32_t count) const;
    void DetectPaletteDepth(const uint8_t* words, uint32_t count);
    void ContiguousPlanesToChunky(const uint8_t* planeStart, uint8_t* target, uint32_t step, uint32_t planes);
    void ColumnPlanesToInterleaved(const uint8_t* source, uint8_t* target, uint32_t width, uint32_t height);

    // ---- palette processing (Palette.cpp) ----
    int CountColours(ImgDesc* desc, int mask);
    int ReduceColours(ImgDesc* desc);
    int DiscardPixels(ImgDesc* desc, int mask);
    int RemoveRedundantColours(ImgDesc* desc, int mask);
    int SortPalette(ImgDesc* desc, int mask);
    // RemoveRedundantColours, then SortPalette, with one pass over the pixels.
    int RemoveRedundantColoursAndSort(ImgDesc* desc, int mask);
    // Throws ImgError when count is outside 1..256.
    void SetPalette(const uint8_t* source, uint32_t redOffset, uint32_t greenOffset, uint32_t blueOffset,
                    uint32_t stride, uint32_t count);

    // ---- Atari picture set-up (Setup.cpp) ----
    int SetupAtariPicture(ImgDesc* desc, const uint8_t* planar, const uint8_t* paletteWords, uint32_t width,
                          uint32_t height, int doubleLines, uint8_t resolution);
    int SetupHighColour(ImgDesc* desc, uint32_t offset, uint32_t width, uint32_t height);
    void NextRawPalette(ImgPaletteState* state, uint8_t resolution);

    // ---- packed-file recognition and depackers (src/depack) ----
    int DepackIfPacked(uint32_t& headerBytes, uint32_t& unpackedSizeOut, uint32_t& size, uint8_t& packerNumber);
    int DepackAtomik(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n);
    int DepackIce(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n, int variant);
    int DepackLz77Ray(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n);
    int DepackPowerPacker(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n, uint32_t skip);
    int DepackSpeedPacker(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n);
    int DepackStoneCracker(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n);
    int DepackTurboPacker(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n);
    int DepackSpxLongwords(const uint8_t* packed, uint32_t packedLength, uint8_t* output, uint32_t n);
    // Backward bit reader; throws ImgError(kUnexpectedEndOfData) when exhausted.
    uint32_t GetBitsBackward(uint32_t k);
    int SkipToMarkerBit();
    // Forward bit reader.
    void StartBitsForward(const uint8_t* buffer, uint32_t length, bool reverseBytes, bool msbFirst);
    uint32_t GetBitsForward(uint32_t k, int consume);

    // ---- run-length decoders (src/depack) ----
    int DecodePackBits(const uint8_t* source, uint32_t sourceLength, uint8_t* target, uint32_t targetLength,
                       uint32_t* sourceLeft, uint32_t* targetLeft, const uint8_t** sourceEnd, uint8_t** targetEnd);
    int DecodeWordRuns(const uint8_t* commands, uint32_t commandLength, const uint8_t* data, uint32_t dataLength,
                       uint8_t* target, uint32_t targetLength, uint8_t** targetEnd, int vdatMode);

    // ---- fields ----
    uint8_t bitsPerPixel = 0;
    std::FILE* file = nullptr;
    const char* typeName = "";
    uint32_t dataSize = 0;
    uint32_t fileSize = 0;
    uint8_t header[4096] = {};
    uint32_t height = 0;
    std::filesystem::path fileName;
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
    uint32_t readerPrivate = 0;  // one word private to individual readers
    uint32_t bufferSize = 0;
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

    // Depacker storage.
    BitReaderState bits;
    ByteBuffer packedBuffer;  // the packed data, only during a depack

private:
    // Shared by CountColours, ReduceColours and RemoveRedundantColours.
    int CountIndexed(ImgDesc* desc);
    int CountRgb(ImgDesc* desc);
    // With `deferred` set, the pixels are left alone and their new values
    // are composed into deferred[old value] instead.
    int CleanPalette(ImgDesc* desc, int mask, int sort, uint8_t* deferred = nullptr);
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
