// Packed-file recognition: packer numbers, their names and the hook that sees
// every depacked file.
#pragma once

#include <cstdint>

inline constexpr int kPackerCount = 14;
// Index = packer number; 0 is "<none>".
extern const char* const PackerNames[kPackerCount];

// The most bytes that packedLength bytes of a packer's data can unpack to
// (generously rounded up); a header that claims more cannot be right.
uint64_t MaxUnpackedSize(uint8_t packerNumber, uint32_t packedLength);

// Called after every successful depack with the packer's name, the unpacked
// bytes and their count. Empty until the viewer sets it.
using UnpackedDataHook = void (*)(const char* packerName, const uint8_t* data, uint32_t size);
extern UnpackedDataHook UnpackedDataCallback;

// The depacking module's start-up entry; it has nothing to prepare.
int InitImgDecompressionIfPresent();
