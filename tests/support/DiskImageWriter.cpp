/*
 * Builds floppy disk images and pictures in memory as test input. FatImageWriter lays out a 720 KB
 * FAT12 disk: the constructor writes the boot sector and the starts of both FATs, then AddFile and
 * AddEntry fill folder slots, while Allocate hands out clusters in rising order. Its maps remember
 * each folder's cluster and fill and where a path's entry lies, so that FirstCluster, SetSize and
 * SetCluster can find it later. The MSA functions work on a finished image: MsaTracks cuts and
 * packs it, and MsaFile puts the header in front.
 */
#include "support/DiskImageWriter.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "support/TestSupport.h"

namespace testsupport {

namespace {

void PutLe16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Gives the form a folder entry stores, 8 + 3 characters padded with spaces and without the dot:
// "README.TXT" becomes "README  TXT". Longer parts are cut, and letter case stays as given.
std::string Name11(const std::string& name)
{
    std::string out(11, ' ');
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, std::min<size_t>(dot, 8));
    std::copy(base.begin(), base.end(), out.begin());
    if (dot != std::string::npos) {
        const std::string ext = name.substr(dot + 1, 3);
        std::copy(ext.begin(), ext.end(), out.begin() + 8);
    }
    return out;
}

// Sector 0 is the boot sector and two FATs of 5 sectors follow, so the root folder starts at
// sector 1 + 2 * 5 = 11.
constexpr uint32_t kRootStart = 11, kRootEntries = 112;

}  // namespace

// A low-resolution picture of 2 + 32 + 32000 = 34034 bytes: mode word, 16 colours, screen words.
// The content depends on nothing but the seed, so a test can make the same bytes again to compare.
std::vector<uint8_t> DegasPicture(uint8_t seed)
{
    std::vector<uint8_t> file;
    AppendU16(file, 0);
    for (uint16_t i = 0; i < 16; ++i)
        AppendU16(file, uint16_t((i * 0x111 + seed) & 0x777));
    for (uint32_t i = 0; i < 16000; ++i)
        AppendU16(file, uint16_t((i * 2654435761u + seed) >> 8));
    return file;
}

// 1440 sectors of 512 bytes. Starting from zeros leaves the clusters free and the folder slots
// unused.
FatImageWriter::FatImageWriter() : image_(737280, 0)
{
    uint8_t* b = image_.data();
    b[0] = 0x60;  // a 68000 branch, as TOS writes
    PutLe16(b + 11, 512);
    b[13] = 2;
    PutLe16(b + 14, 1);
    b[16] = 2;
    PutLe16(b + 17, kRootEntries);
    PutLe16(b + 19, 1440);
    b[21] = 0xF9;
    PutLe16(b + 22, 5);
    PutLe16(b + 24, 9);
    PutLe16(b + 26, 2);
    for (uint32_t fat = 0; fat < 2; ++fat) {
        // The copies start at sectors 1 and 6. These three bytes fill the reserved entries 0 and 1
        // with 0xFF9 and 0xFFF.
        uint8_t* f = b + (1 + fat * 5) * 512;
        f[0] = 0xF9;
        f[1] = 0xFF;
        f[2] = 0xFF;
    }
    // The root folder is the empty path. It has no cluster of its own, and 0 is also what ".."
    // must hold in a folder directly below it.
    folderCluster_[""] = 0;
    folderFill_[""] = 0;
}

// Takes consecutive clusters and chains them, the last marked 0xFFF. With clusters of 1024 bytes,
// 2500 bytes need 3; a size of 0 still takes one.
uint32_t FatImageWriter::Allocate(size_t bytes)
{
    const uint32_t count = uint32_t(std::max<size_t>(1, (bytes + kClusterBytes - 1) / kClusterBytes));
    const uint32_t first = nextCluster_;
    for (uint32_t i = 0; i < count; ++i)
        SetFat(first + i, i + 1 == count ? 0xFFF : first + i + 1);
    nextCluster_ += count;
    return first;
}

// Entries are 12 bits, two in three bytes. Cluster 5 starts at byte 5 * 3 / 2 = 7: being odd, it
// keeps its low 4 bits in the upper half of byte 7 and the rest in byte 8. The other half belongs
// to the neighbouring cluster and must be kept. Both FAT copies are written alike.
void FatImageWriter::SetFat(uint32_t cluster, uint32_t value)
{
    for (uint32_t fat = 0; fat < 2; ++fat) {
        uint8_t* p = image_.data() + (1 + fat * 5) * 512 + cluster * 3 / 2;
        if (cluster & 1) {
            p[0] = uint8_t((p[0] & 0x0F) | ((value << 4) & 0xF0));
            p[1] = uint8_t(value >> 4);
        } else {
            p[0] = uint8_t(value);
            p[1] = uint8_t((p[1] & 0xF0) | ((value >> 8) & 0x0F));
        }
    }
}

// Reads the first copy; an odd cluster's value lies in the upper 12 bits of the pair, an even
// one's in the lower 12.
uint32_t FatImageWriter::Fat(uint32_t cluster) const
{
    const uint8_t* p = image_.data() + 512 + cluster * 3 / 2;
    const uint32_t pair = uint32_t(p[0]) | (uint32_t(p[1]) << 8);
    return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
}

// Each call uses up a slot, so call it once for an entry and keep the result. Returns the byte
// offset of the slot in the image.
size_t FatImageWriter::FolderEntryAt(const std::string& folder)
{
    const size_t index = folderFill_[folder]++;
    if (folder.empty()) {
        if (index >= kRootEntries)
            throw std::runtime_error("root folder full");
        return kRootStart * 512 + index * 32;
    }
    // A subfolder is given one cluster and doesn't grow, and "." and ".." take two of its slots.
    if (index >= kClusterBytes / 32)
        throw std::runtime_error("folder full");
    return ClusterOffset(folderCluster_.at(folder)) + index * 32;
}

// Writes an entry with the name bytes, attributes, cluster and size just as given: no cluster is
// allocated, and the entry is not recorded for lookup by path.
void FatImageWriter::AddEntry(const std::string& folder, const std::string& name11, uint8_t attributes,
                              uint16_t cluster, uint32_t size)
{
    uint8_t* e = image_.data() + FolderEntryAt(folder);
    std::memcpy(e, name11.data(), std::min<size_t>(11, name11.size()));
    e[11] = attributes;
    PutLe16(e + 26, cluster);
    PutLe16(e + 28, size & 0xFFFF);
    PutLe16(e + 30, size >> 16);
}

void FatImageWriter::AddFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string folder;
    size_t at = 0;
    // `sub` is the path from the root down to this slash, the key in the maps: "A/B/C.PRG" makes
    // "A", then "A/B", where they don't exist yet.
    for (size_t slash; (slash = path.find('/', at)) != std::string::npos; at = slash + 1) {
        const std::string sub = path.substr(0, slash);
        if (folderCluster_.count(sub) == 0) {
            const uint32_t cluster = Allocate(kClusterBytes);
            uint8_t* e = image_.data() + FolderEntryAt(folder);
            std::memcpy(e, Name11(path.substr(at, slash - at)).data(), 11);
            e[11] = 0x10;
            PutLe16(e + 26, cluster);
            // Must be set before the slots of `sub` are asked for, as FolderEntryAt looks up the
            // cluster here.
            folderCluster_[sub] = cluster;
            folderFill_[sub] = 0;
            // "." and "..", which readers pass over.
            uint8_t* dot = image_.data() + FolderEntryAt(sub);
            std::memcpy(dot, ".          ", 11);
            dot[11] = 0x10;
            PutLe16(dot + 26, cluster);
            uint8_t* dotdot = image_.data() + FolderEntryAt(sub);
            std::memcpy(dotdot, "..         ", 11);
            dotdot[11] = 0x10;
            PutLe16(dotdot + 26, folderCluster_[folder]);
            // Folders are recorded too, so FirstCluster and SetCluster also work on a folder's
            // path.
            entries_[sub] = size_t(e - image_.data());
        }
        folder = sub;
    }
    // An empty file owns no cluster and stores 0 as its first.
    const uint32_t first = bytes.empty() ? 0 : Allocate(bytes.size());
    if (!bytes.empty())
        std::memcpy(image_.data() + ClusterOffset(first), bytes.data(), bytes.size());
    const size_t entry = FolderEntryAt(folder);
    uint8_t* e = image_.data() + entry;
    std::memcpy(e, Name11(path.substr(at)).data(), 11);
    e[11] = 0x20;
    PutLe16(e + 26, first);
    PutLe16(e + 28, uint32_t(bytes.size()) & 0xFFFF);
    PutLe16(e + 30, uint32_t(bytes.size()) >> 16);
    entries_[path] = entry;
}

// Reads the folder entry, so it returns a value put there by SetCluster. As in the setters, a path
// that was not added throws from at().
uint32_t FatImageWriter::FirstCluster(const std::string& path) const
{
    const uint8_t* e = image_.data() + entries_.at(path);
    return uint32_t(e[26]) | (uint32_t(e[27]) << 8);
}

// Changes the entry alone; the cluster chain and the data stay, so a test can make the size
// disagree with them.
void FatImageWriter::SetSize(const std::string& path, uint32_t size)
{
    uint8_t* e = image_.data() + entries_.at(path);
    PutLe16(e + 28, size & 0xFFFF);
    PutLe16(e + 30, size >> 16);
}

// Redirects the entry to another cluster without touching the FAT.
void FatImageWriter::SetCluster(const std::string& path, uint16_t cluster)
{
    PutLe16(image_.data() + entries_.at(path) + 26, cluster);
}

// Packs runs as 0xE5, the byte and a 16-bit count, high byte first: six zeros become E5 00 00 06.
// A lone 0xE5 grows to E5 E5 00 01, since a reader would take it for the start of a run.
std::vector<uint8_t> MsaTrackData(const uint8_t* track, uint32_t bytes)
{
    std::vector<uint8_t> coded;
    for (uint32_t i = 0; i < bytes;) {
        uint32_t run = 1;
        // The limit keeps the count within its 16 bits; a longer run goes on as a new one.
        while (i + run < bytes && track[i + run] == track[i] && run < 0xFFFF)
            ++run;
        // A run pays from four bytes on; 0xE5 itself is always a run.
        if (run >= 4 || track[i] == 0xE5) {
            coded.insert(coded.end(), {0xE5, track[i], uint8_t(run >> 8), uint8_t(run)});
            i += run;
        } else {
            coded.push_back(track[i++]);
        }
    }
    // A reader knows an unpacked track by its stored length being the full track size, so packed
    // data of that very size must not be used either.
    if (coded.size() >= bytes)
        return std::vector<uint8_t>(track, track + bytes);
    return coded;
}

// The header is five words, high byte first, with the number of sides stored less one. Each track
// follows behind its length. The tracks are written as given and not compared with the header's
// values, so a test can pass ones that don't match.
std::vector<uint8_t> MsaFile(uint16_t sectors, uint16_t sides, uint16_t first, uint16_t last,
                             const std::vector<std::vector<uint8_t>>& tracks)
{
    std::vector<uint8_t> out = {0x0E, 0x0F, uint8_t(sectors >> 8), uint8_t(sectors), 0, uint8_t(sides - 1),
                                uint8_t(first >> 8), uint8_t(first), uint8_t(last >> 8), uint8_t(last)};
    for (const std::vector<uint8_t>& t : tracks) {
        out.push_back(uint8_t(t.size() >> 8));
        out.push_back(uint8_t(t.size()));
        out.insert(out.end(), t.begin(), t.end());
    }
    return out;
}

std::vector<std::vector<uint8_t>> MsaTracks(const std::vector<uint8_t>& image, uint16_t sectors)
{
    std::vector<std::vector<uint8_t>> tracks;
    const uint32_t trackBytes = sectors * 512u;
    // With 9 sectors a track is 4608 bytes, and a 737280-byte image gives 160 of them, in the
    // image's order. An incomplete track at the end is left out.
    for (size_t at = 0; at + trackBytes <= image.size(); at += trackBytes)
        tracks.push_back(MsaTrackData(image.data() + at, trackBytes));
    return tracks;
}

}  // namespace testsupport
