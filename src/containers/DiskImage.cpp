// Atari floppy images: .ST (the raw sectors, FAT12 as on DOS disks) and .MSA
// (tracks, each raw or run-length coded, that decode to the same sectors).
#include <algorithm>
#include <cstring>
#include <set>

#include "containers/ContainerFormats.h"
#include "core/ByteReader.h"

namespace {

// The boot sector and the folder entries are little-endian, as on DOS.
uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
// Built from two 16-bit halves, low half first, so the address needs no alignment.
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

// Zero needs its own test: 0 & (0 - 1) is 0 and would pass.
bool PowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

constexpr uint32_t kEntryBytes = 32;
constexpr unsigned kMaxFolderDepth = 16;
// FAT12 cluster values from here on end a chain; 0xFF7 marks a bad cluster.
constexpr uint32_t kEndOfChain = 0xFF8;
// Numbers start at 2, so 0xFF5 clusters end at number 0xFF6, just below the bad-cluster mark.
constexpr uint32_t kMaxFat12Clusters = 0xFF6 - 1;

// ReadFatImage and StandardGeometry fill this by position, so the order of the fields matters.
struct Geometry {
    uint32_t bytesPerSector = 512, sectorsPerCluster = 2, reserved = 1, fats = 2, rootEntries = 112,
             totalSectors = 0, sectorsPerFat = 5;
};

// The state of one walk over one image. The referenced objects must outlive it, and Layout must
// have succeeded on g before a chain is read, since ReadChain and Next use the positions it
// derives.
struct Disk {
    const std::vector<uint8_t>& image;
    const std::vector<BadSectors>& bad;
    const ContainerLimits& limits;
    Geometry g;
    uint32_t fatStart = 0, rootStart = 0, rootSectors = 0, dataStart = 0, clusters = 0;
    std::vector<uint8_t> visited;  // per chain walk: clusters seen
    std::set<uint32_t> folders;    // first clusters of the folders walked

    uint32_t clusterBytes() const { return g.bytesPerSector * g.sectorsPerCluster; }

    // Looks up the following cluster in the first FAT copy. Entries have 12 bits, two in three
    // bytes: for bytes 03 40 00, entry 0 is 0x4003 & 0xFFF = 3, and entry 1, read from byte 1, is
    // 0x0040 >> 4 = 4.
    uint32_t Next(uint32_t cluster) const
    {
        const size_t at = size_t(fatStart) * g.bytesPerSector + cluster * 3 / 2;
        if (at + 1 >= image.size())
            return kEndOfChain;
        const uint32_t pair = Le16(&image[at]);
        return (cluster & 1) ? pair >> 4 : pair & 0xFFF;
    }

    // The reason when sectors [first, first + count) cannot be read.
    const BadSectors* Damaged(uint32_t first, uint32_t count) const
    {
        // Both ranges exclude their end: damage from sector 9 with count 9 does not touch a read
        // that starts at 18.
        for (const BadSectors& b : bad)
            if (first < b.first + b.count && b.first < first + count)
                return &b;
        return nullptr;
    }

    // Reads the chain from `cluster`: `size` bytes when it is a file's,
    // the whole chain for a folder (wanted == UINT64_MAX).
    Status ReadChain(uint32_t cluster, uint64_t wanted, std::vector<uint8_t>* out)
    {
        out->clear();
        // Indexed by cluster number, hence the two extra places. Cleared for each chain, so a
        // cluster shared by two files is not taken for a loop.
        visited.assign(clusters + 2, 0);
        const uint64_t step = clusterBytes();
        // A file stops at its size, whatever the FAT says after its last cluster; a folder is read
        // without a size and stops at the end mark.
        while (wanted == UINT64_MAX ? cluster < kEndOfChain : out->size() < wanted) {
            if (cluster >= kEndOfChain) {
                return Status::Format("The cluster chain ends after %zu of %llu bytes", out->size(),
                                      static_cast<unsigned long long>(wanted));
            }
            // Must come before the number is used as an index. The bad-cluster mark 0xFF7 fails
            // here too, as no valid number exceeds 0xFF6.
            if (cluster < 2 || cluster >= clusters + 2)
                return Status::Format("The cluster chain leaves the disk at cluster %u", cluster);
            if (visited[cluster])
                return Status::Format("The cluster chain loops back to cluster %u", cluster);
            visited[cluster] = 1;
            // Cluster 2 is the first of the data area: with dataStart 18 and 2 sectors per
            // cluster, cluster 5 starts at sector 24.
            const uint32_t sector = dataStart + (cluster - 2) * g.sectorsPerCluster;
            const size_t at = size_t(sector) * g.bytesPerSector;
            // The whole cluster must lie in the image, even when the file needs only its first
            // bytes.
            if (at + step > image.size())
                return Status::Format("The cluster chain leaves the disk at cluster %u", cluster);
            if (const BadSectors* b = Damaged(sector, g.sectorsPerCluster))
                return Status::Failure(b->reason);
            const size_t take = wanted == UINT64_MAX ? step : size_t(std::min<uint64_t>(step, wanted - out->size()));
            out->insert(out->end(), image.begin() + long(at), image.begin() + long(at + take));
            cluster = Next(cluster);
        }
        return Status::Ok();
    }

    // Joins the space-padded fields of 8 and 3 bytes: "TREE    " and "PI1" give "TREE.PI1". The
    // bytes are neither converted nor checked here.
    std::string EntryName(const uint8_t* e) const
    {
        auto field = [](const uint8_t* p, size_t n) {
            std::string s(reinterpret_cast<const char*>(p), n);
            // For a field of spaces only, the search gives npos, which plus 1 wraps to 0, so the
            // whole string goes.
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        std::string name = field(e, 8);
        // 0x05 stands for a first character 0xE5, which would mark the entry deleted.
        if (!name.empty() && name[0] == '\x05')
            name[0] = '\xE5';
        const std::string ext = field(e + 8, 3);
        return ext.empty() ? name : name + "." + ext;
    }

    // Adds the files below one folder, depth first, with their bytes already loaded. What cannot
    // be read becomes a member with an error text, so one bad entry does not end the listing.
    void WalkFolder(const std::vector<uint8_t>& entries, const std::string& prefix, unsigned depth,
                    std::vector<FoundMember>* members)
    {
        for (size_t at = 0; at + kEntryBytes <= entries.size(); at += kEntryBytes) {
            const uint8_t* e = &entries[at];
            if (e[0] == 0)
                break;  // no entries after this one
            const uint8_t attributes = e[11];
            // Deleted entries, long-name parts and the volume label.
            if (e[0] == 0xE5 || (attributes & 0x0F) == 0x0F || (attributes & 0x08))
                continue;
            const std::string name = EntryName(e);
            if (name == "." || name == "..")
                continue;
            const std::string path = prefix + name;
            const uint32_t cluster = Le16(e + 26);
            if (attributes & 0x10) {
                // A folder entry that leads back to a folder already walked
                // (its own or one above it) would list the same files forever.
                std::vector<uint8_t> folder;
                // The depth test comes before the insert, so a folder refused for its depth is not
                // noted as walked. The insert also refuses a second entry that leads to the same
                // folder from elsewhere.
                Status status = Status::Ok();
                if (depth >= kMaxFolderDepth)
                    status = Status::Format("Folders nest deeper than %u levels", kMaxFolderDepth);
                else if (cluster < 2 || !folders.insert(cluster).second)
                    status = Status::Format("The folder leads back to cluster %u, a folder already listed", cluster);
                else
                    status = ReadChain(cluster, UINT64_MAX, &folder);
                if (!status)
                    members->push_back({path, 0, status.text(), nullptr, -1});
                else
                    WalkFolder(folder, path + "/", depth + 1, members);
                continue;
            }
            FoundMember m;
            m.rawPath = path;
            m.size = Le32(e + 28);
            // The claimed size is an unchecked 32-bit number, so it is held against the disk and
            // the limit before ReadChain collects bytes. An empty file skips the chain and gets an
            // empty buffer, not a null one.
            const uint64_t diskBytes = uint64_t(clusters) * clusterBytes();
            std::vector<uint8_t> bytes;
            Status status = Status::Ok();
            if (m.size > diskBytes)
                status = Status::Format("The folder entry claims %llu bytes, more than the disk's %llu",
                                        static_cast<unsigned long long>(m.size),
                                        static_cast<unsigned long long>(diskBytes));
            else if (m.size > limits.maxMemberBytes)
                status = Status::Failure(MemberTooLargeText(m.size, limits.maxMemberBytes));
            else if (m.size != 0)
                status = ReadChain(cluster, m.size, &bytes);
            if (!status)
                m.error = status.text();
            else
                m.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
            members->push_back(std::move(m));
        }
    }
};

// Turns g into sector positions and a cluster count. For the standard 737280-byte disk: FAT at 1,
// root folder at 1 + 2 * 5 = 11, its 112 * 32 bytes fill 7 sectors, data at 18, (1440 - 18) / 2 =
// 711 clusters.
bool Layout(Disk& d)
{
    const Geometry& g = d.g;
    if (!PowerOfTwo(g.bytesPerSector) || g.bytesPerSector < 128 || g.bytesPerSector > 4096 ||
        !PowerOfTwo(g.sectorsPerCluster) || g.sectorsPerCluster > 128 || g.reserved == 0 || g.fats == 0 ||
        g.fats > 4 || g.rootEntries == 0 || g.sectorsPerFat == 0)
        return false;
    const uint32_t imageSectors = uint32_t(std::min<size_t>(d.image.size() / g.bytesPerSector, UINT32_MAX));
    // A truncated image keeps its stated size: clusters past its end leave the disk.
    const uint32_t total = g.totalSectors != 0 ? g.totalSectors : imageSectors;
    d.fatStart = g.reserved;
    d.rootStart = d.fatStart + g.fats * g.sectorsPerFat;
    d.rootSectors = (g.rootEntries * kEntryBytes + g.bytesPerSector - 1) / g.bytesPerSector;
    d.dataStart = d.rootStart + d.rootSectors;
    // The data area must start inside the real image as well as the stated size; this also puts
    // the whole root folder inside the image for ReadFatImage to copy.
    if (d.dataStart >= total || d.dataStart >= imageSectors)
        return false;
    d.clusters = std::min((total - d.dataStart) / g.sectorsPerCluster, kMaxFat12Clusters);
    // The FAT must hold an entry for every cluster.
    if (uint64_t(g.sectorsPerFat) * g.bytesPerSector * 2 / 3 < d.clusters + 2)
        d.clusters = uint32_t(uint64_t(g.sectorsPerFat) * g.bytesPerSector * 2 / 3) - 2;
    return d.clusters != 0;
}

// The layouts Atari TOS gives the usual floppy sizes, for images whose boot
// sector does not describe them.
bool StandardGeometry(size_t size, Geometry* g)
{
    struct Row {
        size_t bytes;
        uint32_t sectorsPerCluster, rootEntries, sectorsPerFat;
    };
    static constexpr Row kRows[] = {
        {368640, 2, 112, 5}, {409600, 2, 112, 5}, {737280, 2, 112, 5}, {819200, 2, 112, 5}, {1474560, 1, 224, 9},
    };
    for (const Row& r : kRows)
        if (size == r.bytes) {
            *g = Geometry{512, r.sectorsPerCluster, 1, 2, r.rootEntries, uint32_t(size / 512), r.sectorsPerFat};
            return true;
        }
    return false;
}

}  // namespace

// Tries the boot sector's layout first, then the one that goes with the image's size, and walks
// from the root folder. Ok means the walk took place; single members may still carry errors.
Status ReadFatImage(const std::vector<uint8_t>& image, const std::vector<BadSectors>& bad,
                    const ContainerLimits& limits, std::vector<FoundMember>* members)
{
    Disk d{image, bad, limits, {}, 0, 0, 0, 0, 0, {}, {}};
    bool usable = false;
    if (image.size() >= 512) {
        // Atari boot sectors often lack the 0x55 0xAA mark and carry unusual
        // media bytes: only the parameter block's numbers are checked.
        const uint8_t* b = image.data();
        d.g = Geometry{Le16(b + 11), b[13], Le16(b + 14), b[16], Le16(b + 17), Le16(b + 19), Le16(b + 22)};
        usable = Layout(d);
    }
    if (!usable && StandardGeometry(image.size(), &d.g))
        usable = Layout(d);
    if (!usable)
        return Status::Failure("The disk image has no usable boot sector and no standard size");
    // Only the first FAT copy is tested, since Next reads no other. Damage in the data area is
    // left to ReadChain, which fails just the members it touches.
    if (d.Damaged(d.rootStart, d.rootSectors) || d.Damaged(d.fatStart, d.g.sectorsPerFat))
        return Status::Failure("The disk image's folder or allocation table cannot be read");
    const size_t rootAt = size_t(d.rootStart) * d.g.bytesPerSector;
    const size_t rootEnd = std::min(image.size(), rootAt + size_t(d.rootSectors) * d.g.bytesPerSector);
    const std::vector<uint8_t> root(image.begin() + long(rootAt), image.begin() + long(rootEnd));
    d.WalkFolder(root, "", 0, members);
    return Status::Ok();
}

// The word for the sides holds their number less one. The upper bounds also cap what DecodeMsa
// allocates: 256 tracks * 2 sides * 64 sectors * 512 bytes = 16 MB.
bool IsMsaHeader(std::span<const uint8_t> bytes)
{
    const ByteReader r(bytes.data(), bytes.size());
    const uint32_t sectors = r.u16be(2), sides = r.u16be(4), first = r.u16be(6), last = r.u16be(8);
    return r.size() >= 10 && r.u16be(0) == 0x0E0F && sectors >= 1 && sectors <= 64 && sides <= 1 &&
           first <= last && last <= 255;
}

// Unpacks the tracks into sectors ordered by track, then side. A damaged track is noted in bad and
// left as zeros while the result stays Ok; only an invalid header fails.
Status DecodeMsa(const std::vector<uint8_t>& msa, std::vector<uint8_t>* image, std::vector<BadSectors>* bad)
{
    if (!IsMsaHeader(msa))
        return Status::Failure("Not a valid MSA disk image");
    const ByteReader r(msa.data(), msa.size());
    const uint32_t sectors = r.u16be(2), sides = r.u16be(4) + 1, first = r.u16be(6), last = r.u16be(8);
    const uint32_t trackBytes = sectors * 512;
    // Positions count from track 0 even when first is higher; the tracks before it stay zero.
    image->assign(size_t(last + 1) * sides * trackBytes, 0);
    size_t at = 10;
    for (uint32_t track = first; track <= last; ++track) {
        for (uint32_t side = 0; side < sides; ++side) {
            // With 9 sectors and 2 sides, track 3, side 1 starts at sector (3 * 2 + 1) * 9 = 63.
            const uint32_t firstSector = (track * sides + side) * sectors;
            uint8_t* out = image->data() + size_t(firstSector) * 512;
            auto damaged = [&](const char* what) {
                bad->push_back({firstSector, sectors,
                                "It lies on track " + std::to_string(track) + ", side " + std::to_string(side) +
                                    ", " + what});
            };
            if (!r.has(at, 2)) {
                damaged("which the image lacks");
                continue;
            }
            const uint32_t length = r.u16be(at);
            at += 2;
            if (!r.has(at, length)) {
                damaged("which the image cuts short");
                // Moves to the end so that the remaining tracks are reported as lacking, instead
                // of this one's data being read as lengths.
                at = r.size();
                continue;
            }
            const ByteReader data = r.sub(at, length);
            // Stepped over before decoding, so a fault in this track does not shift the start of
            // the next.
            at += length;
            if (length == trackBytes) {
                std::memcpy(out, data.data(), length);
                continue;
            }
            // Run-length coded: 0xE5, the byte, a 16-bit count; any other byte is itself.
            uint32_t filled = 0;
            const char* fault = nullptr;
            for (size_t i = 0; i < length && !fault;) {
                const uint8_t b = data.u8(i++);
                // A literal 0xE5 has to be coded as a run: E5 E5 00 01 is one such byte, E5 00 02
                // 00 is 512 zeros.
                if (b != 0xE5) {
                    if (filled == trackBytes)
                        fault = "whose runs overflow the track";
                    else
                        out[filled++] = b;
                    continue;
                }
                if (!data.has(i, 3)) {
                    fault = "whose last run is cut short";
                    break;
                }
                const uint8_t value = data.u8(i);
                const uint32_t count = data.u16be(i + 1);
                i += 3;
                // filled never exceeds trackBytes, so the subtraction cannot wrap, and the test
                // keeps memset inside the track.
                if (count > trackBytes - filled)
                    fault = "whose runs overflow the track";
                else {
                    std::memset(out + filled, value, count);
                    filled += count;
                }
            }
            if (!fault && filled != trackBytes)
                fault = "whose runs end before the track does";
            if (fault) {
                // Drops what was decoded before the fault, so the track holds zeros like one that
                // is missing.
                std::memset(out, 0, trackBytes);
                damaged(fault);
            }
        }
    }
    return Status::Ok();
}
