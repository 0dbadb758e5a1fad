// The match finder as it was before the binary trees: complete hash chains
// keyed by the exact first three bytes, walked for every position. It is the
// reference the tree match finder must agree with, byte for byte.
#pragma once

#include "png/Deflate.h"
#include "png/DeflateWork.h"

// Fills the work's matches as DeflateWork::FindMatches does.
Status FindMatchesByChains(DeflateWork& work);

// DeflateCompress with the reference match finder.
Status DeflateCompressByChains(const uint8_t* data, uint32_t length, ByteBuffer* output, DeflateResult* result);
