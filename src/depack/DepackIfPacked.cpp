#include "core/Img.h"
#include "depack/Depack.h"

const char* const PackerNames[kPackerCount] = {
    "<none>",
    "Atomik Cruncher V3.5",
    "Pack Ice 2.10",
    "Pack Ice 2.40",
    "LZ77 (ray/.tSCc.)",
    "PowerPacker 2.0 [Unknown Efficiency]",
    "PowerPacker 2.0 [Efficiency Fast]",
    "PowerPacker 2.0 [Efficiency Mediocre]",
    "PowerPacker 2.0 [Efficiency Good]",
    "PowerPacker 2.0 [Efficiency Very Good]",
    "PowerPacker 2.0 [Efficiency Best]",
    "SpeedPacker V3",
    "StoneCracker 4.04",
    "Turbo Packer",
};

UnpackedDataHook UnpackedDataCallback = nullptr;

int InitImgDecompressionIfPresent() { return 1; }

// Not yet recognising any packer: reads the 16 header bytes of a file longer
// than 16 bytes and leaves the file standing behind them.
int Img::DepackIfPacked(uint32_t& headerBytes, uint32_t& /*unpackedSizeOut*/, uint32_t& size, uint8_t& packerNumber)
{
    headerBytes = 0;
    packerNumber = 0;
    const int64_t length = FileLength();
    if (length < 0)
        return Fail("fseek() failed");
    size = uint32_t(length);
    if (length <= 16)
        return 1;
    fileSize = uint32_t(length);
    if (!ReadBytes(header, 16))
        return 0;
    headerBytes = 16;
    return 1;
}
