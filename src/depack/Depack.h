// Packed-file recognition: packer numbers, their names and the hook that sees
// every depacked file.
#pragma once

#include <cstdint>

inline constexpr int kPackerCount = 14;
// Index = packer number; 0 is "<none>".
extern const char* const PackerNames[kPackerCount];

// Called after every successful depack with the packer's name, the unpacked
// bytes and their count. Empty until the viewer sets it.
using UnpackedDataHook = void (*)(const char* packerName, const uint8_t* data, uint32_t size);
extern UnpackedDataHook UnpackedDataCallback;

// The most bytes that `packedLength` bytes of a packer's stream can unpack to
// (packer numbers 1 to 13). A header that claims more is damaged.
uint64_t MaxUnpackedSize(int packerNumber, uint32_t packedLength);
// The same for the longword stream of Img::DepackSpxLongwords.
uint64_t MaxSpxLongwordsUnpackedSize(uint32_t packedLength);

// The depacking module's start-up entry; it has nothing to prepare.
int InitImgDecompressionIfPresent();
