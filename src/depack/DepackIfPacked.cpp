// Packed-file recognition: a file that starts with a packer's signature is
// depacked whole, before any picture class sees it, and its unpacked bytes
// then stand in for the file. The result is not examined again (no nesting).
#include <cstring>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>

#include "core/ByteReader.h"
#include "core/Img.h"
#include "depack/Depack.h"
#include "depack/PackerTable.h"

UnpackedDataHook UnpackedDataCallback = nullptr;

int InitImgDecompressionIfPresent() { return 1; }

namespace {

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
    // "PP20" files are named by their efficiency; renamed ones keep their tag's row.
    const uint8_t efficiency = PowerPackerEfficiency(header + 4);
    if (out.number == kPackerPowerPackerUnknown)
        out.number = efficiency;
    if (efficiency == kPackerPowerPackerUnknown)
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

Status Atomik(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t*, uint32_t)
{
    return DepackAtomik(packed, output);
}

Status Ice210(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t*, uint32_t)
{
    return DepackIceSignedIce210(packed, output);
}

Status Ice240(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t*, uint32_t)
{
    return DepackIce(packed, output, 3);
}

Status Lz77Ray(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t*, uint32_t)
{
    return DepackLz77Ray(packed, output);
}

// The offset widths stand in the header's bytes 4 to 7.
Status PowerPacker(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t* header, uint32_t skip)
{
    return DepackPowerPacker(packed, output, header + 4, skip);
}

Status SpeedPacker(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t*, uint32_t)
{
    return DepackSpeedPacker(packed, output);
}

Status StoneCracker(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t*, uint32_t)
{
    return DepackStoneCracker(packed, output);
}

Status TurboPacker(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t*, uint32_t)
{
    return DepackTurboPacker(packed, output);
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
    // a match of 16661 bytes costs 31 bits (one tree bit, 26 length bits and
    // an offset of class 1 whose last bit is read again): 4300 bytes a byte
    {"SpeedPacker V3", "SPv3", {}, 0, 4300, false, SpeedPackerHeader, SpeedPacker},
    // each 8-bit length field adds 255 bytes
    {"StoneCracker 4.04", "S404", {}, 16, 512, false, StoneCrackerHeader, StoneCracker},
    // 18 bytes from 2 bytes and a flag bit
    {"Turbo Packer", "TPWM", {}, 8, 16, false, TurboPackerHeader, TurboPacker},
    {"Pack Ice 2.10 (TMM!)", "TMM!", {}, 12, 512, false, IceHeader, Ice210},
    {"Pack Ice 2.10 (TSM!)", "TSM!", {}, 12, 512, false, IceHeader, Ice210},
    {"Pack Ice 2.10 (SHE!)", "SHE!", {}, 12, 512, false, IceHeader, Ice210},
    {"PowerPacker 2.0 (CHFC)", "CHFC", {}, 4, 32, true, PowerPackerHeader, PowerPacker},
    {"PowerPacker 2.0 (DEN!)", "DEN!", {}, 4, 32, true, PowerPackerHeader, PowerPacker},
    {"PowerPacker 2.0 (DXS9)", "DXS9", {}, 4, 32, true, PowerPackerHeader, PowerPacker},
    {"PowerPacker 2.0 (H.D.)", "H.D.", {}, 4, 32, true, PowerPackerHeader, PowerPacker},
    {"PowerPacker 2.0 (RVV!)", "RVV!", {}, 4, 32, true, PowerPackerHeader, PowerPacker},
};

const std::array<const char*, kPackerCount> PackerNames = NamesOf(kPackers);

// The rows stand at their packer numbers.
static_assert(std::string_view(kPackers[kPackerNone].name) == "<none>");
static_assert(std::string_view(kPackers[kPackerAtomik].signature) == "ATM5");
static_assert(std::string_view(kPackers[kPackerIce210].signature) == "Ice!");
static_assert(std::string_view(kPackers[kPackerIce240].signature) == "ICE!");
static_assert(kPackers[kPackerLz77Ray].readHeader == Lz77RayHeader);
static_assert(std::string_view(kPackers[kPackerPowerPackerUnknown].signature) == "PP20");
static_assert(kPackers[kPackerPowerPackerFast].widths[3] == 9 && kPackers[kPackerPowerPackerMediocre].widths[3] == 10 &&
              kPackers[kPackerPowerPackerGood].widths[3] == 11 && kPackers[kPackerPowerPackerVeryGood].widths[3] == 12 &&
              kPackers[kPackerPowerPackerBest].widths[3] == 13);
static_assert(std::string_view(kPackers[kPackerSpeedPacker].signature) == "SPv3");
static_assert(std::string_view(kPackers[kPackerStoneCracker].signature) == "S404");
static_assert(std::string_view(kPackers[kPackerTurboPacker].signature) == "TPWM");
static_assert(std::string_view(kPackers[kPackerIce210Tmm].signature) == "TMM!" &&
              std::string_view(kPackers[kPackerIce210Tsm].signature) == "TSM!" &&
              std::string_view(kPackers[kPackerIce210She].signature) == "SHE!");
static_assert(std::string_view(kPackers[kPackerPowerPackerChfc].signature) == "CHFC" &&
              std::string_view(kPackers[kPackerPowerPackerDen].signature) == "DEN!" &&
              std::string_view(kPackers[kPackerPowerPackerDxs9].signature) == "DXS9" &&
              std::string_view(kPackers[kPackerPowerPackerHd].signature) == "H.D." &&
              std::string_view(kPackers[kPackerPowerPackerRvv].signature) == "RVV!");
static_assert(kPackerPowerPackerRvv + 1 == kPackerCount);

const PackerRow* FindPacker(const uint8_t* header)
{
    const ByteReader h(header, 16);
    for (const PackerRow& row : kPackers)
        if (row.signature[0] && h.matches(0, row.signature, 4))
            return &row;
    return IsLz77RayTrp(h) ? &kPackers[kPackerLz77Ray] : nullptr;
}

uint8_t PowerPackerEfficiency(const uint8_t* widths)
{
    for (uint8_t number = kPackerPowerPackerFast; number <= kPackerPowerPackerBest; ++number)
        if (std::memcmp(kPackers[number].widths, widths, 4) == 0)
            return number;
    return kPackerPowerPackerUnknown;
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
    // Every packer writes at least one byte; a header stating none is damaged.
    if (h.n == 0)
        return "Invalid %s compression";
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

int64_t OpenFileLength(std::FILE* file)
{
    // fstat rather than a seek to the end: the C library may fill its buffer
    // there and later hand out bytes that the file no longer has.
    struct stat info;
    if (!file || fstat(fileno(file), &info) != 0 || fseeko(file, 0, SEEK_SET) != 0)
        return -1;
    return int64_t(info.st_size);
}

Status ReadFileBytes(std::FILE* file, void* buffer, uint32_t count)
{
    const size_t got = file ? std::fread(buffer, 1, count, file) : 0;
    if (got != count)
        return Status::Format("Could not read %u byte%s from file", count, count == 1 ? "" : "s");
    return Status::Ok();
}

Status DepackIfPacked(std::FILE* file, std::span<uint8_t, 16> header, DepackedFile& out)
{
    out = DepackedFile{};
    const int64_t fileLength = OpenFileLength(file);
    if (fileLength < 0)
        return Status::Failure("fseek() failed");
    out.size = uint32_t(fileLength);
    out.fileLength = fileLength;
    if (fileLength <= 16)
        return Status::Ok();
    const uint64_t L = uint64_t(fileLength);
    TRY(ReadFileBytes(file, header.data(), 16));
    out.headerBytes = 16;

    const PackerRow* found = FindPacker(header.data());
    if (!found)
        return Status::Ok();
    uint8_t trailer[4] = {};
    if (found->readsTrailer) {
        if (fseeko(file, off_t(L - 4), SEEK_SET) != 0)
            return Status::Failure("fseek() failed");
        TRY(ReadFileBytes(file, trailer, 4));
    }
    PackedHeader h;
    if (const char* failure = CheckPackedHeader(*found, header.data(), trailer, L, h))
        return Status::Format(failure, PackerNames[h.number]);
    const PackerRow& row = kPackers[h.number];
    const uint32_t packedLength = uint32_t(h.end - row.dataOffset);
    const uint32_t n = h.n;

    // Zeroed, so that bytes a stream leaves unwritten read as 0; calloc costs
    // nothing for the pages a damaged header's size never reaches.
    ByteBuffer unpacked = AllocateZeroed(size_t(n) + 4);
    if (!unpacked)
        return Status::Format("Could not allocate buffer of size %llu", static_cast<unsigned long long>(n) + 4);
    ByteBuffer packed = AllocateBytes(size_t(packedLength) + 8);
    if (!packed)
        return Status::Format("Could not allocate buffer of size %llu",
                              static_cast<unsigned long long>(packedLength) + 8);
    std::memset(packed.get() + packedLength, 0, 8);

    if (fseeko(file, off_t(row.dataOffset), SEEK_SET) != 0)
        return Status::Failure("fseek() failed");
    TRY(ReadFileBytes(file, packed.get(), packedLength));

    TRY(row.depack({packed.get(), packedLength}, {unpacked.get(), n}, header.data(), h.extra));
    // Atomik's picture-offset table closes the unpacked data but is not part of it.
    const uint32_t size = row.depack == Atomik ? n - AtomikPictureTableBytes({packed.get(), packedLength}) : n;
    packed.reset();
    std::memset(unpacked.get() + size, 0, n - size);

    out.packer = h.number;
    out.size = size;
    out.headerBytes = 0;
    out.data = std::move(unpacked);
    if (UnpackedDataCallback)
        UnpackedDataCallback(PackerNames[h.number], out.data.get(), size);
    return Status::Ok();
}
