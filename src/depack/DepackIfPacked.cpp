// Packed-file recognition: a file that starts with a packer's signature is
// depacked whole, before any picture class sees it, and its unpacked bytes
// then stand in for the file. The result is not examined again (no nesting).
#include <cstring>

#include "core/ByteReader.h"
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

namespace {

enum : uint8_t {
    kAtomik = 1,
    kIce210 = 2,
    kIce240 = 3,
    kLz77Ray = 4,
    kPowerPackerUnknown = 5,
    kSpeedPacker = 11,
    kStoneCracker = 12,
    kTurboPacker = 13,
};

// Signatures in the order they are tried, with the offset of the data that
// goes to the depacker.
struct PackerSignature {
    char text[5];
    uint8_t number;
    uint32_t dataOffset;
};
constexpr PackerSignature kSignatures[] = {
    {"ATM5", kAtomik, 12},      {"Ice!", kIce210, 12},       {"ICE!", kIce240, 12},
    {"PP20", kPowerPackerUnknown, 4}, {"SPv3", kSpeedPacker, 0}, {"S404", kStoneCracker, 16},
    {"TPWM", kTurboPacker, 8},
};

// The four PowerPacker offset widths (bytes 4 to 7) name its efficiency.
struct Efficiency {
    uint8_t widths[4];
    uint8_t number;
};
constexpr Efficiency kEfficiencies[] = {
    {{9, 9, 9, 9}, 6}, {{9, 10, 10, 10}, 7}, {{9, 10, 11, 11}, 8}, {{9, 10, 12, 12}, 9}, {{9, 10, 12, 13}, 10},
};

// The most output bytes one packed byte can give, from each format's cheapest
// long token, rounded up generously. A header that claims more cannot be
// right; checking it keeps a tiny damaged file from reserving gigabytes.
constexpr uint32_t kMaxExpansion[kPackerCount] = {
    0,
    4096,  // Atomik: an escape length of 16655 bytes costs 35 bits
    512,   // Pack-Ice 2.10: a match of 1033 bytes costs 22 bits
    512,   // Pack-Ice 2.40: the same
    16,    // LZ77 (ray): 17 bytes from 2 bytes and a flag bit
    32, 32, 32, 32, 32, 32,  // PowerPacker: each 3-bit length field adds 7 bytes
    8192,  // SpeedPacker: a match of 16661 bytes costs 31 bits
    512,   // StoneCracker: each 8-bit length field adds 255 bytes
    16,    // Turbo Packer: 18 bytes from 2 bytes and a flag bit
};

// The unsigned LZ77 (ray) form is known only by its use for TRP pictures: the
// first flag byte announces eight literals, of which the first four are "TRUP".
bool IsLz77RayTrp(const ByteReader& h)
{
    return h.u8(0) == 0 && h.u8(4) == 0 && h.matches(5, "TRUP", 4);
}

}  // namespace

uint64_t MaxUnpackedSize(int packerNumber, uint32_t packedLength)
{
    if (packerNumber <= 0 || packerNumber >= kPackerCount)
        return 0;
    return (uint64_t(packedLength) + 16) * kMaxExpansion[packerNumber];
}

int Img::DepackIfPacked(uint32_t& headerBytes, uint32_t& unpackedSizeOut, uint32_t& size, uint8_t& packerNumber)
{
    headerBytes = 0;
    packerNumber = 0;
    const int64_t fileLength = FileLength();
    if (fileLength < 0)
        return Fail("fseek() failed");
    size = uint32_t(fileLength);
    if (fileLength <= 16)
        return 1;
    const uint64_t L = uint64_t(fileLength);
    fileSize = uint32_t(L);
    if (!ReadBytes(header, 16))
        return 0;
    headerBytes = 16;

    const ByteReader h(header, 16);
    uint8_t number = 0;
    uint32_t dataOffset = 0;
    for (const PackerSignature& s : kSignatures)
        if (h.matches(0, s.text, 4)) {
            number = s.number;
            dataOffset = s.dataOffset;
            break;
        }
    if (number == 0 && IsLz77RayTrp(h)) {
        number = kLz77Ray;
        dataOffset = 4;
    }
    if (number == 0)
        return 1;

    // n: the unpacked size; d: where the packed data ends (the file length it requires).
    uint32_t n = 0;
    uint64_t d = L;
    uint32_t skip = 0;
    switch (number) {
    case kAtomik:
        n = h.u32be(4);
        d = uint64_t(h.u32be(8)) + 12;
        break;
    case kIce210:
    case kIce240:
        n = h.u32be(8);
        d = h.u32be(4);
        break;
    case kLz77Ray:
        n = h.u32be(0);
        break;
    case kPowerPackerUnknown: {
        // The unpacked size (24 bits) and the skip count stand in the last four bytes.
        uint8_t trailer[4];
        if (fseeko(file, off_t(L - 4), SEEK_SET) != 0)
            return Fail("fseek() failed");
        if (!ReadBytes(trailer, 4))
            return 0;
        n = uint32_t(trailer[0]) << 16 | uint32_t(trailer[1]) << 8 | trailer[2];
        skip = trailer[3];
        for (const Efficiency& e : kEfficiencies)
            if (std::memcmp(e.widths, header + 4, 4) == 0)
                number = e.number;
        if (number == kPowerPackerUnknown)
            return Fail("Packer unsupported: %s", PackerNames[number]);
        if (skip >= 32)
            return Fail("Invalid %s compression", PackerNames[number]);
        break;
    }
    case kSpeedPacker:
        n = h.u32be(12);
        d = h.u32be(8);
        if (h.u16be(6) != 0 || d < 512)
            return Fail("Invalid %s compression", PackerNames[number]);
        break;
    case kStoneCracker:
        n = h.u32be(8);
        d = uint64_t(h.u32be(12)) + 18;
        if (h.u32be(4) >= 0x80000000u || n >= 0x80000000u || d >= 0x80000000u)
            return Fail("Invalid %s compression", PackerNames[number]);
        break;
    case kTurboPacker:
        n = h.u32be(4);
        break;
    }

    // An Atomik file may carry one pad byte behind its packed data.
    const bool sizeMatches = L == d || (number == kAtomik && L == d + 1);
    if (!sizeMatches || d < dataOffset)
        return Fail("Invalid packed size in compressed file");
    const uint32_t packedLength = uint32_t(d - dataOffset);
    if (n > MaxUnpackedSize(number, packedLength))
        return Fail("Invalid packed size in compressed file");

    // Zeroed, so that bytes a stream leaves unwritten read as 0; calloc costs
    // nothing for the pages a damaged header's size never reaches.
    unpackedData = AllocateZeroed(size_t(n) + 4);
    if (!unpackedData)
        return Fail("Could not allocate buffer of size %llu", static_cast<unsigned long long>(n) + 4);
    packedBuffer = AllocateBytes(size_t(packedLength) + 8);
    if (!packedBuffer)
        return Fail("Could not allocate buffer of size %llu", static_cast<unsigned long long>(packedLength) + 8);
    std::memset(packedBuffer.get() + packedLength, 0, 8);

    if (fseeko(file, off_t(dataOffset), SEEK_SET) != 0)
        return Fail("fseek() failed");
    if (!ReadBytes(packedBuffer.get(), packedLength))
        return 0;
    CloseFile();

    const uint8_t* packed = packedBuffer.get();
    uint8_t* output = unpackedData.get();
    int ok = 0;
    switch (number) {
    case kAtomik:
        ok = DepackAtomik(packed, packedLength, output, n);
        break;
    case kIce210:
    case kIce240:
        ok = DepackIce(packed, packedLength, output, n, number);
        break;
    case kLz77Ray:
        ok = DepackLz77Ray(packed, packedLength, output, n);
        break;
    case kSpeedPacker:
        ok = DepackSpeedPacker(packed, packedLength, output, n);
        break;
    case kStoneCracker:
        ok = DepackStoneCracker(packed, packedLength, output, n);
        break;
    case kTurboPacker:
        ok = DepackTurboPacker(packed, packedLength, output, n);
        break;
    default:  // the PowerPacker efficiencies
        ok = DepackPowerPacker(packed, packedLength, output, n, skip);
        break;
    }
    packedBuffer.reset();
    if (!ok)
        return Fail("Invalid %s compression", PackerNames[number]);

    unpackedSize = n;
    unpackedSizeOut = n;
    size = n;
    headerBytes = 0;
    packerNumber = number;
    if (UnpackedDataCallback)
        UnpackedDataCallback(PackerNames[number], unpackedData.get(), n);
    return 1;
}
