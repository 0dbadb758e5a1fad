// Packed-file recognition: a file that starts with a packer's signature is
// depacked whole, before any picture class sees it, and its unpacked bytes
// then stand in for the file. The result is not examined again (no nesting).
#include <cstring>

#include "core/ByteReader.h"
#include "core/Img.h"
#include "depack/Depack.h"
#include "depack/PackerTable.h"

UnpackedDataHook UnpackedDataCallback = nullptr;

int InitImgDecompressionIfPresent() { return 1; }

namespace {

enum : uint8_t {
    kLz77Ray = 4,
    kPowerPackerUnknown = 5,
    kPowerPackerFirst = 6,
    kPowerPackerLast = 10,
};

// ---- header readers: the unpacked size, where the packed data ends, the
// extra argument and the header fields' own checks.

void AtomikHeader(const uint8_t* header, const uint8_t*, uint64_t, PackedHeader& out)
{
    const ByteReader h(header, 16);
    out.n = h.u32be(4);
    out.end = uint64_t(h.u32be(8)) + 12;
}

void IceHeader(const uint8_t* header, const uint8_t*, uint64_t, PackedHeader& out)
{
    const ByteReader h(header, 16);
    out.n = h.u32be(8);
    out.end = h.u32be(4);
}

void Lz77RayHeader(const uint8_t* header, const uint8_t*, uint64_t fileLength, PackedHeader& out)
{
    out.n = ByteReader(header, 16).u32be(0);
    out.end = fileLength;
}

// The unpacked size (24 bits) and the skip count stand in the last four bytes.
void PowerPackerHeader(const uint8_t* header, const uint8_t* trailer, uint64_t fileLength, PackedHeader& out)
{
    out.n = uint32_t(trailer[0]) << 16 | uint32_t(trailer[1]) << 8 | trailer[2];
    out.extra = trailer[3];
    out.end = fileLength;
    out.number = PowerPackerEfficiency(header + 4);
    if (out.number == kPowerPackerUnknown)
        out.error = "Packer unsupported: %s";
    else if (out.extra >= 32)
        out.error = "Invalid %s compression";
}

void SpeedPackerHeader(const uint8_t* header, const uint8_t*, uint64_t, PackedHeader& out)
{
    const ByteReader h(header, 16);
    out.n = h.u32be(12);
    out.end = h.u32be(8);
    if (h.u16be(6) != 0 || out.end < 512)
        out.error = "Invalid %s compression";
}

void StoneCrackerHeader(const uint8_t* header, const uint8_t*, uint64_t, PackedHeader& out)
{
    const ByteReader h(header, 16);
    out.n = h.u32be(8);
    out.end = uint64_t(h.u32be(12)) + 18;
    if (h.u32be(4) >= 0x80000000u || out.n >= 0x80000000u || out.end >= 0x80000000u)
        out.error = "Invalid %s compression";
}

void TurboPackerHeader(const uint8_t* header, const uint8_t*, uint64_t fileLength, PackedHeader& out)
{
    out.n = ByteReader(header, 16).u32be(4);
    out.end = fileLength;
}

// ---- the depackers in the table's common shape

int Atomik(Img& img, const uint8_t* packed, uint32_t length, uint8_t* output, uint32_t n, uint32_t)
{
    return img.DepackAtomik(packed, length, output, n);
}

int Ice210(Img& img, const uint8_t* packed, uint32_t length, uint8_t* output, uint32_t n, uint32_t)
{
    return DepackIceSignedIce210(img, packed, length, output, n);
}

int Ice240(Img& img, const uint8_t* packed, uint32_t length, uint8_t* output, uint32_t n, uint32_t)
{
    return img.DepackIce(packed, length, output, n, 3);
}

int Lz77Ray(Img& img, const uint8_t* packed, uint32_t length, uint8_t* output, uint32_t n, uint32_t)
{
    return img.DepackLz77Ray(packed, length, output, n);
}

int PowerPacker(Img& img, const uint8_t* packed, uint32_t length, uint8_t* output, uint32_t n, uint32_t skip)
{
    return img.DepackPowerPacker(packed, length, output, n, skip);
}

int SpeedPacker(Img& img, const uint8_t* packed, uint32_t length, uint8_t* output, uint32_t n, uint32_t)
{
    return img.DepackSpeedPacker(packed, length, output, n);
}

int StoneCracker(Img& img, const uint8_t* packed, uint32_t length, uint8_t* output, uint32_t n, uint32_t)
{
    return img.DepackStoneCracker(packed, length, output, n);
}

int TurboPacker(Img& img, const uint8_t* packed, uint32_t length, uint8_t* output, uint32_t n, uint32_t)
{
    return img.DepackTurboPacker(packed, length, output, n);
}

// The unsigned LZ77 (ray) form is known only by its use for TRP pictures: the
// first flag byte announces eight literals, of which the first four are "TRUP".
bool IsLz77RayTrp(const ByteReader& h)
{
    return h.u8(0) == 0 && h.u8(4) == 0 && h.matches(5, "TRUP", 4);
}

constexpr std::array<const char*, kPackerCount> NamesOf(const PackerRow (&rows)[kPackerCount])
{
    std::array<const char*, kPackerCount> names{};
    for (int i = 0; i < kPackerCount; ++i)
        names[size_t(i)] = rows[i].name;
    return names;
}

}  // namespace

// Signatures are tried in the order of the rows. The PowerPacker efficiency
// rows are reached through "PP20" by their offset widths.
constexpr PackerRow kPackers[kPackerCount] = {
    {"<none>", "", {}, 0, 0, false, nullptr, nullptr},
    // an escape length of 16655 bytes costs 35 bits
    {"Atomik Cruncher V3.5", "ATM5", {}, 12, 4096, false, AtomikHeader, Atomik},
    // a match of 1033 bytes costs 22 bits
    {"Pack Ice 2.10", "Ice!", {}, 12, 512, false, IceHeader, Ice210},
    {"Pack Ice 2.40", "ICE!", {}, 12, 512, false, IceHeader, Ice240},
    // 17 bytes from 2 bytes and a flag bit
    {"LZ77 (ray/.tSCc.)", "", {}, 4, 16, false, Lz77RayHeader, Lz77Ray},
    // each 3-bit length field adds 7 bytes
    {"PowerPacker 2.0 [Unknown Efficiency]", "PP20", {}, 4, 32, true, PowerPackerHeader, PowerPacker},
    {"PowerPacker 2.0 [Efficiency Fast]", "", {9, 9, 9, 9}, 4, 32, true, PowerPackerHeader, PowerPacker},
    {"PowerPacker 2.0 [Efficiency Mediocre]", "", {9, 10, 10, 10}, 4, 32, true, PowerPackerHeader, PowerPacker},
    {"PowerPacker 2.0 [Efficiency Good]", "", {9, 10, 11, 11}, 4, 32, true, PowerPackerHeader, PowerPacker},
    {"PowerPacker 2.0 [Efficiency Very Good]", "", {9, 10, 12, 12}, 4, 32, true, PowerPackerHeader, PowerPacker},
    {"PowerPacker 2.0 [Efficiency Best]", "", {9, 10, 12, 13}, 4, 32, true, PowerPackerHeader, PowerPacker},
    // a match of 16661 bytes costs 31 bits
    {"SpeedPacker V3", "SPv3", {}, 0, 8192, false, SpeedPackerHeader, SpeedPacker},
    // each 8-bit length field adds 255 bytes
    {"StoneCracker 4.04", "S404", {}, 16, 512, false, StoneCrackerHeader, StoneCracker},
    // 18 bytes from 2 bytes and a flag bit
    {"Turbo Packer", "TPWM", {}, 8, 16, false, TurboPackerHeader, TurboPacker},
};

const std::array<const char*, kPackerCount> PackerNames = NamesOf(kPackers);

const PackerRow* FindPacker(const uint8_t* header)
{
    const ByteReader h(header, 16);
    for (const PackerRow& row : kPackers)
        if (row.signature[0] && h.matches(0, row.signature, 4))
            return &row;
    return IsLz77RayTrp(h) ? &kPackers[kLz77Ray] : nullptr;
}

uint8_t PowerPackerEfficiency(const uint8_t* widths)
{
    for (uint8_t number = kPowerPackerFirst; number <= kPowerPackerLast; ++number)
        if (std::memcmp(kPackers[number].widths, widths, 4) == 0)
            return number;
    return kPowerPackerUnknown;
}

uint64_t MaxUnpackedSize(int packerNumber, uint32_t packedLength)
{
    if (packerNumber <= 0 || packerNumber >= kPackerCount)
        return 0;
    return (uint64_t(packedLength) + 16) * kPackers[packerNumber].maxExpansion;
}

namespace {

// Reads the row's header fields and checks them against the file: null when
// they hold, else the failure format (a %s in it is the packer's name).
const char* CheckPackedHeader(const PackerRow& found, const uint8_t* header, const uint8_t* trailer, uint64_t L,
                              PackedHeader& h)
{
    h.number = uint8_t(&found - kPackers);
    found.readHeader(header, trailer, L, h);
    if (h.error)
        return h.error;
    const PackerRow& row = kPackers[h.number];
    // The packed data ends where the header says. A file may be longer (a pad
    // byte or word behind the data, or padding added when it was copied
    // between systems): those bytes are ignored. A shorter one has lost data.
    if (L < h.end || h.end < row.dataOffset)
        return "Invalid packed size in compressed file";
    if (h.n > MaxUnpackedSize(h.number, uint32_t(h.end - row.dataOffset)))
        return "Invalid packed size in compressed file";
    return nullptr;
}

}  // namespace

uint32_t StatedUnpackedSize(const uint8_t* header, const uint8_t* trailer, uint64_t fileLength)
{
    const PackerRow* found = fileLength > 16 ? FindPacker(header) : nullptr;
    PackedHeader h;
    return found && !CheckPackedHeader(*found, header, trailer, fileLength, h) ? h.n : 0;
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

    const PackerRow* found = FindPacker(header);
    if (!found)
        return 1;
    uint8_t trailer[4] = {};
    if (found->readsTrailer) {
        if (fseeko(file, off_t(L - 4), SEEK_SET) != 0)
            return Fail("fseek() failed");
        if (!ReadBytes(trailer, 4))
            return 0;
    }
    PackedHeader h;
    if (const char* failure = CheckPackedHeader(*found, header, trailer, L, h))
        return Fail(failure, PackerNames[h.number]);
    const PackerRow& row = kPackers[h.number];
    const uint32_t packedLength = uint32_t(h.end - row.dataOffset);
    const uint32_t n = h.n;

    // Zeroed, so that bytes a stream leaves unwritten read as 0; calloc costs
    // nothing for the pages a damaged header's size never reaches.
    unpackedData = AllocateZeroed(size_t(n) + 4);
    if (!unpackedData)
        return Fail("Could not allocate buffer of size %llu", static_cast<unsigned long long>(n) + 4);
    packedBuffer = AllocateBytes(size_t(packedLength) + 8);
    if (!packedBuffer)
        return Fail("Could not allocate buffer of size %llu", static_cast<unsigned long long>(packedLength) + 8);
    std::memset(packedBuffer.get() + packedLength, 0, 8);

    if (fseeko(file, off_t(row.dataOffset), SEEK_SET) != 0)
        return Fail("fseek() failed");
    if (!ReadBytes(packedBuffer.get(), packedLength))
        return 0;
    CloseFile();

    const int ok = row.depack(*this, packedBuffer.get(), packedLength, unpackedData.get(), n, h.extra);
    packedBuffer.reset();
    if (!ok)
        return Fail("Invalid %s compression", PackerNames[h.number]);

    unpackedSize = n;
    unpackedSizeOut = n;
    size = n;
    headerBytes = 0;
    packerNumber = h.number;
    if (UnpackedDataCallback)
        UnpackedDataCallback(PackerNames[h.number], unpackedData.get(), n);
    return 1;
}
