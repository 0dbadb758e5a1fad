// Packed-file recognition: packer numbers, their names and the hook that sees
// every depacked file.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kPackerCount = 14;
// Index = packer number; 0 is "<none>". The names of the packer table's rows.
extern const std::array<const char*, kPackerCount> PackerNames;

// Called after every successful depack with the packer's name, the unpacked
// bytes and their count. Empty until the viewer sets it.
using UnpackedDataHook = void (*)(const char* packerName, const uint8_t* data, uint32_t size);
extern UnpackedDataHook UnpackedDataCallback;

// The most bytes that `packedLength` bytes of a packer's stream can unpack to
// (packer numbers 1 to 13). A header that claims more is damaged.
uint64_t MaxUnpackedSize(int packerNumber, uint32_t packedLength);
// The same for the longword stream of Img::DepackSpxLongwords.
uint64_t MaxSpxLongwordsUnpackedSize(uint32_t packedLength);
// The unpacked size a packed file's header states, checked as unpacking
// checks it: header = the file's first 16 bytes, trailer = its last 4. 0 for
// a file that is not packed or whose header does not hold.
uint32_t StatedUnpackedSize(const uint8_t* header, const uint8_t* trailer, uint64_t fileLength);

// The depacking module's start-up entry; it has nothing to prepare.
int InitImgDecompressionIfPresent();
