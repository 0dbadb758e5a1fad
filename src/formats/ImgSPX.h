// Spectrum Extended pictures (.spx): Spectrum 512 pictures of any number of
// lines, with two texts in the header and screen and palettes stored plainly,
// packed separately with Pack-Ice or together as one longword stream.
#pragma once

#include <cstdint>

#include "core/Img.h"

class ImgSPX : public Img {
public:
    ImgSPX() { typeName = "SPX"; }
    Status Read(ImgDesc* desc) override;

private:
    // Unpacks the Pack-Ice 2.10 block of `length` bytes at `block` into `out`,
    // refusing unpacked sizes above `limit`. Returns 0 after Img::Fail.
    int UnpackIceBlock(const uint8_t* block, uint32_t length, uint64_t limit, ByteBuffer& out,
                       uint32_t& unpackedLength);
};

// Scores the file; headerEnd (may be null) receives the offset behind the two
// texts, where the block lengths stand.
int32_t DetectSPX(const uint8_t* data, uint32_t available, const char* extension, uint32_t* headerEnd);
