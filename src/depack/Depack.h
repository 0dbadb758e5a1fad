// Packed-file recognition and the depackers: packer numbers, their names, the
// dispatch that unpacks a whole packed file, the hook that sees every depacked
// file, and the depackers themselves as functions over their input and output.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>

#include "core/Img.h"
#include "core/Status.h"
#include "depack/BitReader.h"

// Packer numbers: the rows of the packer table, and what paletteState->packer
// and the information texts carry. 0 is "<none>".
enum PackerNumber : uint8_t {
    kPackerNone = 0,
    kPackerAtomik = 1,
    kPackerIce210 = 2,
    kPackerIce240 = 3,
    kPackerLz77Ray = 4,
    kPackerPowerPackerUnknown = 5,
    kPackerPowerPackerFast = 6,
    kPackerPowerPackerMediocre = 7,
    kPackerPowerPackerGood = 8,
    kPackerPowerPackerVeryGood = 9,
    kPackerPowerPackerBest = 10,
    kPackerSpeedPacker = 11,
    kPackerStoneCracker = 12,
    kPackerTurboPacker = 13,
    // Plain renames of "Ice!" that demos and games used.
    kPackerIce210Tmm = 14,
    kPackerIce210Tsm = 15,
    kPackerIce210She = 16,
    // Plain renames of "PP20" that games used; named by their tag rather
    // than by their efficiency.
    kPackerPowerPackerChfc = 17,
    kPackerPowerPackerDen = 18,
    kPackerPowerPackerDxs9 = 19,
    kPackerPowerPackerHd = 20,
    kPackerPowerPackerRvv = 21,
    // The older StoneCracker stream generations, each named after the
    // version that wrote it and its tag (the untagged ones by their header).
    kPackerStoneCracker2x7 = 22,
    kPackerStoneCracker2x9 = 23,
    kPackerStoneCrackerS300 = 24,
    kPackerStoneCracker1am = 25,
    kPackerStoneCrackerS310 = 26,
    kPackerStoneCrackerS400 = 27,
    kPackerStoneCrackerS401 = 28,
    kPackerStoneCracker2am = 29,
    kPackerStoneCrackerS403 = 30,
    kPackerStoneCrackerZg = 31,
    kPackerStoneCrackerZulu = 32,
    // A rename of "S404".
    kPackerStoneCrackerAys = 33,
    // "PX20": PowerPacker with every stream longword encrypted.
    kPackerPowerPackerEncrypted = 34,
    // Pack-Ice 1.x: no header, the sizes and "Ice!" at the end.
    kPackerIce1 = 35,
};

inline constexpr int kPackerCount = 36;
// Index = packer number; 0 is "<none>". The names of the packer table's rows.
extern const std::array<const char*, kPackerCount> PackerNames;

// Called after every successful depack with the packer's name, the unpacked
// bytes and their count. Empty until the viewer sets it.
using UnpackedDataHook = void (*)(const char* packerName, const uint8_t* data, uint32_t size);
extern UnpackedDataHook UnpackedDataCallback;

// The most bytes that `packedLength` bytes of a packer's stream can unpack to
// (packer numbers 1 to kPackerCount - 1). A header that claims more is damaged.
uint64_t MaxUnpackedSize(int packerNumber, uint32_t packedLength);
// The same for the longword stream of DepackSpxLongwords.
uint64_t MaxSpxLongwordsUnpackedSize(uint32_t packedLength);
// The unpacked size a packed file's header states, checked as unpacking
// checks it: header = the file's first 16 bytes, trailer = its last 4. 0 for
// a file that is not packed or whose header does not hold.
uint32_t StatedUnpackedSize(const uint8_t* header, const uint8_t* trailer, uint64_t fileLength);

// The depacking module's start-up entry; it has nothing to prepare.
int InitImgDecompressionIfPresent();

// Length of an open file, its position left at the start; -1 on error.
int64_t OpenFileLength(std::FILE* file);
// Reads exactly count bytes; fails with "Could not read N bytes from file".
Status ReadFileBytes(std::FILE* file, void* buffer, uint32_t count);

// What DepackIfPacked found in a file.
struct DepackedFile {
    uint8_t packer = kPackerNone;  // the packer number; kPackerNone when not packed
    uint32_t headerBytes = 0;      // not packed: bytes already read into the header (0 or 16)
    uint32_t size = 0;             // the file's length, or the unpacked size when packed
    int64_t fileLength = -1;       // the file's length; -1 when it could not be measured
    ByteBuffer data;               // packed: the unpacked bytes and 4 zero bytes behind them
};
// Looks at the open file from its start: when it is packed, it is depacked
// whole. The file's first 16 bytes go to `header` (when it has more than 16).
Status DepackIfPacked(std::FILE* file, std::span<uint8_t, 16> header, DepackedFile& out);

// The picture pass that undoes a packer's regrouping of bit planes: each
// group of 8 bytes holds four big-endian words w0 to w3, whose 64 bits (each
// word most significant bit first, the words in `order`) are dealt in turn
// to four new words o0 to o3 (bit k to o(k mod 4), shifted in at the low
// end), which replace w0 to w3. Pack-Ice takes w3 first, Atomik w0.
enum class PlaneWordOrder { FirstFirst, LastFirst };
void RegroupPlanes(std::span<uint8_t> data, PlaneWordOrder order);

// ---- the depackers. Each fills `output` (its size is the unpacked size)
// from `packed`; a damaged stream fails with "Invalid <packer> compression",
// a stream that runs out with "Unexpected end of compressed data".
// Atomik's picture mode: the last packed byte counts the pictures N; the
// unpacked data then ends in N longword offsets of whole screens that get the
// picture pass, and the result is that much shorter (see
// AtomikPictureTableBytes).
Status DepackAtomik(std::span<const uint8_t> packed, std::span<uint8_t> output);
// The bytes of Atomik's picture-offset table at the end of the unpacked data
// (4 x the last packed byte); they are not part of the result.
uint32_t AtomikPictureTableBytes(std::span<const uint8_t> packed);
// variant 2: the 2.10 layout; 3: the 2.40 layout. `unreadBytes`, when given,
// receives the packed bytes the reader left below its position.
Status DepackIce(std::span<const uint8_t> packed, std::span<uint8_t> output, int variant,
                 size_t* unreadBytes = nullptr);
// Files with the "Ice!" signature: the 2.10 layout, and when that fails the
// 2.40 layout that Pack-Ice 2.2 wrote under the same signature. A failure of
// both is reported as that of the 2.10 layout.
Status DepackIceSignedIce210(std::span<const uint8_t> packed, std::span<uint8_t> output);
Status DepackLz77Ray(std::span<const uint8_t> packed, std::span<uint8_t> output);
// widths: the four offset widths (the file's bytes 4 to 7); skip: the trailer's skip count.
Status DepackPowerPacker(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t* widths,
                         uint32_t skip);
Status DepackSpeedPacker(std::span<const uint8_t> packed, std::span<uint8_t> output);
Status DepackStoneCracker(std::span<const uint8_t> packed, std::span<uint8_t> output);
// The StoneCracker generations before "S404", told apart by packer number
// (kPackerStoneCracker2x7 to kPackerStoneCrackerZulu). header: the file's first
// 16 bytes; `packed` starts where the row's data offset says.
Status DepackStoneCrackerGeneration(std::span<const uint8_t> packed, std::span<uint8_t> output,
                                    const uint8_t* header, uint8_t packer);
// "PX20": `packed` is the file from offset 4 (check value, offset widths,
// stream, trailer). The key is searched for; when the search cannot settle
// it the result is "This file is encrypted.".
Status DepackPowerPackerEncrypted(std::span<const uint8_t> packed, std::span<uint8_t> output, uint32_t skip);
// The longword key of a "PX20" stream as the search finds it; false when no
// key or more than one fits as far as the search can tell.
bool FindPowerPackerKey(std::span<const uint8_t> packed, uint32_t n, uint32_t skip, uint32_t& key);
// Pack-Ice 1.x: `packed` is the whole file but its last 8 bytes.
Status DepackIce1(std::span<const uint8_t> packed, std::span<uint8_t> output);
Status DepackTurboPacker(std::span<const uint8_t> packed, std::span<uint8_t> output);
// name: the picture type for "Invalid %s compression".
Status DepackSpxLongwords(std::span<const uint8_t> packed, std::span<uint8_t> output, const char* name);
