// Packed-file recognition: a file that starts with a packer's signature is
// depacked whole, before any picture class sees it, and its unpacked bytes
// then stand in for the file. The result is not examined again (no nesting).
#include <cstring>
#include <string_view>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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

// The older StoneCracker headers. The depacker learns the generation from
// the packer number.
void StoneCracker2x7Header(const uint8_t* header, const uint8_t*, uint64_t, PackedHeader& out)
{
    const ByteReader h(header, 16);
    const uint32_t mid = h.u32be(4);
    out.n = h.u32be(8);
    out.end = uint64_t(h.u32be(12)) + 18;
    out.extra = out.number;
    const bool runBytesDiffer = header[0] != header[1] && header[0] != header[2] && header[1] != header[2];
    if (!runBytesDiffer || header[3] < 8 || header[3] > 14 || mid > out.n || h.u32be(12) > mid ||
        out.n > (1u << 20))
        out.error = "Invalid %s compression";
}

// 2.9x to 4.01: the unpacked and packed sizes at `sizes`, the stream behind
// them; 2.9x and 3.00 have four offset widths (8 to 14 each) at `widths`.
void StoneCrackerSizes(const uint8_t* header, uint32_t sizes, int widths, PackedHeader& out)
{
    const ByteReader h(header, 16);
    out.n = h.u32be(sizes);
    out.end = uint64_t(h.u32be(sizes + 4)) + sizes + 8;
    out.extra = out.number;
    for (int i = 0; widths >= 0 && i < 4; ++i)
        if (header[widths + i] < 8 || header[widths + i] > 14)
            out.error = "Invalid %s compression";
}

void StoneCracker2x9Header(const uint8_t* header, const uint8_t*, uint64_t, PackedHeader& out)
{
    StoneCrackerSizes(header, 4, 0, out);
}

void StoneCrackerS300Header(const uint8_t* header, const uint8_t*, uint64_t, PackedHeader& out)
{
    StoneCrackerSizes(header, 8, 4, out);
}

void StoneCrackerS310Header(const uint8_t* header, const uint8_t*, uint64_t, PackedHeader& out)
{
    StoneCrackerSizes(header, 4, -1, out);
}

// 4.02a has the layout of "S404": the stream from 16 and a word behind it.
void StoneCrackerS403Header(const uint8_t* header, const uint8_t* trailer, uint64_t fileLength, PackedHeader& out)
{
    StoneCrackerHeader(header, trailer, fileLength, out);
    out.extra = out.number;
}

// "PX20": a check word before the offset widths; the trailer as in "PP20".
void PowerPackerEncryptedHeader(const uint8_t* header, const uint8_t* trailer, uint64_t fileLength, PackedHeader& out)
{
    out.n = uint32_t(trailer[0]) << 16 | uint32_t(trailer[1]) << 8 | trailer[2];
    out.extra = trailer[3];
    out.end = fileLength;
    if (fileLength < 18 || PowerPackerEfficiency(header + 6) == kPackerPowerPackerUnknown || out.extra >= 32)
        out.error = "Invalid %s compression";
}

// Pack-Ice 1.x keeps the unpacked size in the 4 bytes before the closing
// "Ice!"; `trailer` points at that tag, and the 4 bytes before it are valid.
void Ice1Header(const uint8_t*, const uint8_t* trailer, uint64_t fileLength, PackedHeader& out)
{
    out.n = ByteReader(trailer - 4, 4).u32be(0);
    out.end = fileLength - 8;
    // More than a 68000 can address cannot be right.
    if (out.n > (16u << 20))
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

Status StoneCrackerGeneration(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t* header,
                              uint32_t packer)
{
    return DepackStoneCrackerGeneration(packed, output, header, uint8_t(packer));
}

Status PowerPackerEncrypted(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t*,
                            uint32_t skip)
{
    return DepackPowerPackerEncrypted(packed, output, skip);
}

Status Ice1(std::span<const uint8_t> packed, std::span<uint8_t> output, const uint8_t*, uint32_t)
{
    return DepackIce1(packed, output);
}

// StoneCracker's untagged headers. 2.92 and 2.99 start with four offset
// widths, of which real files have 08 09 0A and 08 to 0E; 2.7x with three
// different run bytes and a width.
bool IsStoneCracker2x9(const ByteReader& h)
{
    const uint32_t v = h.u32be(0);
    return v >= 0x08090A08u && v <= 0x08090A0Eu && v != 0x08090A09u;
}

bool IsStoneCracker2x7(const ByteReader& h)
{
    const uint8_t r0 = h.u8(0), r1 = h.u8(1), r2 = h.u8(2), w = h.u8(3);
    return w >= 8 && w <= 14 && r0 != r1 && r0 != r2 && r1 != r2;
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
    // a copy of 262 bytes from a 7-bit length field, then runs of 257 bytes
    // from 3: the header's 1 MiB limit binds first
    {"StoneCracker 2.7x", "", {}, 16, 65536, false, StoneCracker2x7Header, StoneCrackerGeneration, true},
    // each 7-bit length field adds 127 bytes
    {"StoneCracker 2.9x", "", {}, 12, 160, false, StoneCracker2x9Header, StoneCrackerGeneration, true},
    {"StoneCracker 3.00 (S300)", "S300", {}, 16, 160, false, StoneCrackerS300Header, StoneCrackerGeneration},
    {"StoneCracker 3.00 (1AM)", "", {}, 16, 160, false, StoneCrackerS300Header, StoneCrackerGeneration},
    // each 4-bit length field adds 15 bytes
    {"StoneCracker 3.10 (S310)", "S310", {}, 12, 32, false, StoneCrackerS310Header, StoneCrackerGeneration},
    // each 3-bit length field adds 7 bytes (also in the three rows after)
    {"StoneCracker 4.00 pre-release (S400)", "S400", {}, 12, 32, false, StoneCrackerS310Header,
     StoneCrackerGeneration},
    {"StoneCracker 4.01 (S401)", "S401", {}, 12, 32, false, StoneCrackerS310Header, StoneCrackerGeneration},
    {"StoneCracker 4.01 (2AM)", "", {}, 12, 32, false, StoneCrackerS310Header, StoneCrackerGeneration},
    {"StoneCracker 4.02a (S403)", "S403", {}, 16, 32, false, StoneCrackerS403Header, StoneCrackerGeneration},
    {"StoneCracker 4.02a (Z&G!)", "Z&G!", {}, 16, 32, false, StoneCrackerS403Header, StoneCrackerGeneration},
    {"StoneCracker 4.02a (ZULU)", "ZULU", {}, 16, 32, false, StoneCrackerS403Header, StoneCrackerGeneration},
    {"StoneCracker 4.04 (AYS!)", "AYS!", {}, 16, 512, false, StoneCrackerHeader, StoneCracker},
    {"PowerPacker 2.0 (PX20, encrypted)", "PX20", {}, 4, 32, true, PowerPackerEncryptedHeader, PowerPackerEncrypted},
    // as in 2.10, but a literal run's count ends in a 10-bit field
    {"Pack Ice 1.x", "", {}, 0, 512, true, Ice1Header, Ice1},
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
static_assert(kPackers[kPackerStoneCracker2x7].readHeader == StoneCracker2x7Header &&
              kPackers[kPackerStoneCracker2x9].readHeader == StoneCracker2x9Header &&
              std::string_view(kPackers[kPackerStoneCrackerS300].signature) == "S300" &&
              kPackers[kPackerStoneCracker1am].readHeader == StoneCrackerS300Header &&
              std::string_view(kPackers[kPackerStoneCrackerS310].signature) == "S310" &&
              std::string_view(kPackers[kPackerStoneCrackerS400].signature) == "S400" &&
              std::string_view(kPackers[kPackerStoneCrackerS401].signature) == "S401" &&
              kPackers[kPackerStoneCracker2am].readHeader == StoneCrackerS310Header &&
              std::string_view(kPackers[kPackerStoneCrackerS403].signature) == "S403" &&
              std::string_view(kPackers[kPackerStoneCrackerZg].signature) == "Z&G!" &&
              std::string_view(kPackers[kPackerStoneCrackerZulu].signature) == "ZULU" &&
              std::string_view(kPackers[kPackerStoneCrackerAys].signature) == "AYS!" &&
              std::string_view(kPackers[kPackerPowerPackerEncrypted].signature) == "PX20" &&
              kPackers[kPackerIce1].readHeader == Ice1Header);
static_assert(kPackerIce1 + 1 == kPackerCount);

const PackerRow* FindPacker(const uint8_t* header)
{
    const ByteReader h(header, 16);
    for (const PackerRow& row : kPackers)
        if (row.signature[0] && h.matches(0, row.signature, 4))
            return &row;
    if (IsLz77RayTrp(h))
        return &kPackers[kPackerLz77Ray];
    // Reunion's renames keep only three letters of their own.
    if (h.matches(0, "1AM", 3))
        return &kPackers[kPackerStoneCracker1am];
    if (h.matches(0, "2AM", 3))
        return &kPackers[kPackerStoneCracker2am];
    if (IsStoneCracker2x9(h))
        return &kPackers[kPackerStoneCracker2x9];
    return IsStoneCracker2x7(h) ? &kPackers[kPackerStoneCracker2x7] : nullptr;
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

namespace {

// The last 8 bytes of a file of `length` bytes, leaving the stream where it
// is: a file through its descriptor, a stream over memory by seeking.
bool ReadTail(std::FILE* file, uint8_t (&tail)[8], uint64_t length)
{
    const int fd = fileno(file);
    if (fd >= 0)
        return ::pread(fd, tail, sizeof tail, off_t(length - 8)) == ssize_t(sizeof tail);
    const off_t at = ftello(file);
    if (at < 0 || fseeko(file, off_t(length - 8), SEEK_SET) != 0)
        return false;
    const bool got = std::fread(tail, 1, sizeof tail, file) == sizeof tail;
    return fseeko(file, at, SEEK_SET) == 0 && got;
}

}  // namespace

int64_t OpenFileLength(std::FILE* file)
{
    // fstat rather than a seek to the end: the C library may fill its buffer
    // there and later hand out bytes that the file no longer has.
    struct stat info;
    if (!file)
        return -1;
    if (fileno(file) < 0) {
        // A stream over memory has no descriptor; its end stays where it is.
        if (fseeko(file, 0, SEEK_END) != 0)
            return -1;
        const off_t end = ftello(file);
        return end >= 0 && fseeko(file, 0, SEEK_SET) == 0 ? int64_t(end) : -1;
    }
    if (fstat(fileno(file), &info) != 0 || fseeko(file, 0, SEEK_SET) != 0)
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
    // The last 8 bytes: PowerPacker's sizes, or Pack-Ice 1.x's size and tag.
    uint8_t tail[8] = {};
    const uint8_t* const trailer = tail + 4;
    if (!found || found->guessed || found->readsTrailer) {
        // Read beside the stream's position: most files are not packed, and
        // seeking there and back would make each of them read its start twice.
        if (!ReadTail(file, tail, L))
            return Status::Failure("Could not read file");
    }
    // Pack-Ice 1.x has no header: its first bytes are packed data (and may
    // read "ALIC" or anything else); only the closing "Ice!" tells it.
    if ((!found || found->guessed) && std::memcmp(trailer, "Ice!", 4) == 0)
        found = &kPackers[kPackerIce1];
    if (!found)
        return Status::Ok();
    PackedHeader h;
    const char* failure = CheckPackedHeader(*found, header.data(), trailer, L, h);
    // 2.9x's widths can also be 2.7x's run bytes and width.
    if (failure && found == &kPackers[kPackerStoneCracker2x9] && IsStoneCracker2x7(ByteReader(header.data(), 16))) {
        found = &kPackers[kPackerStoneCracker2x7];
        h = PackedHeader{};
        failure = CheckPackedHeader(*found, header.data(), trailer, L, h);
    }
    if (failure && found->guessed)
        return Status::Ok();
    if (failure)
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

    const Status depacked = row.depack({packed.get(), packedLength}, {unpacked.get(), n}, header.data(), h.extra);
    if (!depacked && row.guessed) {
        // An unpacked file that only looked like an untagged StoneCracker header.
        if (fseeko(file, 16, SEEK_SET) != 0)
            return Status::Failure("fseek() failed");
        return Status::Ok();
    }
    TRY(depacked);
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
