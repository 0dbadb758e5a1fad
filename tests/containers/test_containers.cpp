// The container layer: disk images made with mtools and hmsa and damaged ones
// made by our own writer, archives written with libarchive and zip, nesting,
// inner paths and member limits.
#include <gtest/gtest.h>

#include <functional>

#include "app/ContainerOpen.h"
#include "containers/ContainerFixtures.h"
#include "containers/Containers.h"
#include "depack/TestPackers.h"
#include "support/DiskImageWriter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

// Takes the vector by value: a temporary is moved in, while a named one such as disk.image() is
// copied, so later changes to the writer do not reach the container under test.
ContainerBytes Bytes(std::vector<uint8_t> v) { return std::make_shared<const std::vector<uint8_t>>(std::move(v)); }

// Keeps the order of the listing, so comparing the result checks the sorting as well as the names.
std::vector<std::string> Paths(const ContainerListing& listing)
{
    std::vector<std::string> paths;
    for (const ContainerMember& m : listing.members)
        paths.push_back(m.path);
    return paths;
}

// The pointer leads into `listing.members` and is valid only while that listing lives unchanged.
// It is null when no path matches exactly.
const ContainerMember* Find(const ContainerListing& listing, const std::string& path)
{
    for (const ContainerMember& m : listing.members)
        if (m.path == path)
            return &m;
    return nullptr;
}

// A failed read is recorded with the member's own message and gives an empty vector, so the
// caller's comparison can still run without touching a null pointer.
std::vector<uint8_t> Member(const ContainerListing& listing, const std::string& path)
{
    const MemberBytes bytes = ReadContainerMember(listing, path);
    EXPECT_TRUE(bytes.bytes) << path << ": " << bytes.error;
    return bytes.bytes ? *bytes.bytes : std::vector<uint8_t>();
}

// The files of the disk tests, in the order a file manager shows them:
// folders first, numbers by value.
const std::vector<ArchiveFile>& DiskFiles()
{
    // The files are stored in another order than kDiskOrder, so a listing that merely kept the
    // order on the disk would fail. Each picture has its own number, which lets a mix-up of
    // contents show.
    static const std::vector<ArchiveFile> files = {
        {"PIC10.PI1", DegasPicture(1)},       {"PICS/TREES/OAK.PI1", DegasPicture(2)},
        {"A.PI1", DegasPicture(3)},           {"PIC9.PI1", DegasPicture(4)},
        {"PICS/TREE.PI1", DegasPicture(5)},   {"README.TXT", {'h', 'i', '\n'}},
    };
    return files;
}
// Folders come first at each level, so PICS/TREES/ stands before PICS/TREE.PI1. PIC9 comes before
// PIC10 because 9 is less than 10; comparing character by character would turn them round.
const std::vector<std::string> kDiskOrder = {"PICS/TREES/OAK.PI1", "PICS/TREE.PI1", "A.PI1",
                                             "PIC9.PI1",           "PIC10.PI1",     "README.TXT"};

void ExpectDiskFiles(const ContainerListing& listing)
{
    // ASSERT leaves only this helper, not the test that called it, so the caller's next statements
    // still run after a failure here.
    ASSERT_TRUE(listing.isContainer);
    EXPECT_EQ(listing.error, "");
    EXPECT_EQ(Paths(listing), kDiskOrder);
    for (const ArchiveFile& f : DiskFiles()) {
        EXPECT_EQ(Member(listing, f.name), f.bytes) << f.name;
        ASSERT_NE(Find(listing, f.name), nullptr);
        EXPECT_EQ(Find(listing, f.name)->size, f.bytes.size());
    }
}

TEST(DiskImages, MtoolsAndHmsaImagesListNestedFoldersInNaturalOrder)
{
    TempDir dir;
    const fs::path st = dir / "disk.st";
    ASSERT_TRUE(MakeMtoolsImage(st, DiskFiles()));
    // A deleted file and a volume label are not members.
    WriteFile(dir / "gone", DegasPicture(9));
    ASSERT_TRUE(RunTool("MTOOLS_NO_VFAT=1 mcopy -i " + Quote(st.string()) + " " + Quote((dir / "gone").string()) +
                        " ::GONE.PI1"));
    // GONE.PI1 is copied in first and deleted afterwards, so that the root folder holds a real
    // deletion mark for the listing to pass over.
    ASSERT_TRUE(RunTool("mdel -i " + Quote(st.string()) + " ::GONE.PI1"));
    ASSERT_TRUE(RunTool("mlabel -i " + Quote(st.string()) + " ::QUORREL"));
    {
        SCOPED_TRACE("ST");
        const ContainerListing listing = ListContainer(st);
        EXPECT_EQ(listing.kind, "ST");
        ExpectDiskFiles(listing);
    }
    const fs::path msa = MakeMsa(st);
    ASSERT_FALSE(msa.empty());
    SCOPED_TRACE("MSA");
    const ContainerListing listing = ListContainer(msa);
    EXPECT_EQ(listing.kind, "MSA");
    ExpectDiskFiles(listing);
    // Nested containers keep their name as a folder of their own for outputs.
    EXPECT_EQ(Find(listing, "PICS/TREE.PI1")->folderPath, "PICS/TREE.PI1");
}

TEST(DiskImages, OtherFloppySizesAndAZeroedBootSector)
{
    // The two formats differ from the 720 KB default in their layout, so the reader has to take
    // its figures from each boot sector.
    for (const std::string format : {"360", "1440"}) {
        SCOPED_TRACE(format);
        TempDir dir;
        ASSERT_TRUE(MakeMtoolsImage(dir / "disk.st", DiskFiles(), format));
        ExpectDiskFiles(ListContainer(dir / "disk.st"));
    }
    // A boot sector without a parameter block: the size tells TOS's layout.
    FatImageWriter disk;
    for (const ArchiveFile& f : DiskFiles())
        disk.AddFile(f.name, f.bytes);
    // Bytes 11 to 29 are the fields that describe the layout, from the bytes per sector to the
    // hidden sectors. The FATs, folders and files stay as they were, so the same listing is
    // expected.
    std::fill(disk.image().begin() + 11, disk.image().begin() + 30, uint8_t(0));
    ExpectDiskFiles(ListContainerBytes(Bytes(disk.image()), "DISK.ST"));
    // Without one and of no standard size, the image as a whole is refused.
    const std::vector<uint8_t> shorter(disk.image().begin(), disk.image().end() - 512 * 9);
    const ContainerListing odd = ListContainerBytes(Bytes(shorter), "DISK.ST");
    // The file still counts as a container and the error belongs to the listing as a whole, unlike
    // the damage tests below, where it belongs to one member.
    EXPECT_TRUE(odd.isContainer);
    EXPECT_EQ(odd.error, "The disk image has no usable boot sector and no standard size");
}

// A disk with a member to damage, BAD.PI1, between good ones.
struct DamageCase {
    const char* what;
    // Runs after all files have been added, because the cases look up clusters that AddFile has
    // given out.
    std::function<void(FatImageWriter&)> damage;
    std::string damaged;  // the member that gets the message
    std::string message;  // its start
};

TEST(DiskImages, DamagedEntriesAndChainsFailTheirMemberOnly)
{
    // With clusters of 1024 bytes, 5000 bytes take five clusters, or 5120 bytes. That is the
    // figure in the message for the entry that claims 9000.
    const std::vector<uint8_t> bad(5000, 0x42);
    // The cluster `step` places into the chain of BAD.PI1. This holds because the writer gives a
    // file consecutive clusters.
    auto chainAt = [](FatImageWriter& d, uint32_t step) { return d.FirstCluster("BAD.PI1") + step; };
    // The messages give cluster numbers in decimal: 0x900 is 2304, 0xFF7 is 4087 and 0x990 is
    // 2448. A 720 KB disk with two sectors to a cluster has fewer than 720 clusters, so all three
    // lie beyond it. The entry AGAIN points at the first cluster of its own parent PICS, so a
    // reader that followed it would never come to an end.
    const std::vector<DamageCase> cases = {
        {"a chain that loops", [&](FatImageWriter& d) { d.SetFat(chainAt(d, 2), chainAt(d, 0)); }, "BAD.PI1",
         "The cluster chain loops back to cluster"},
        {"a chain that leaves the disk", [&](FatImageWriter& d) { d.SetFat(chainAt(d, 1), 0x900); }, "BAD.PI1",
         "The cluster chain leaves the disk at cluster 2304"},
        {"a bad-cluster mark in the chain", [&](FatImageWriter& d) { d.SetFat(chainAt(d, 1), 0xFF7); }, "BAD.PI1",
         "The cluster chain leaves the disk at cluster 4087"},
        {"a first cluster of 0", [](FatImageWriter& d) { d.SetCluster("BAD.PI1", 0); }, "BAD.PI1",
         "The cluster chain leaves the disk at cluster 0"},
        {"a size beyond the disk", [](FatImageWriter& d) { d.SetSize("BAD.PI1", 3000000); }, "BAD.PI1",
         "The folder entry claims 3000000 bytes, more than the disk's"},
        {"a size beyond the chain", [](FatImageWriter& d) { d.SetSize("BAD.PI1", 9000); }, "BAD.PI1",
         "The cluster chain ends after 5120 of 9000 bytes"},
        {"a folder that contains itself",
         [](FatImageWriter& d) { d.AddEntry("PICS", "AGAIN      ", 0x10, uint16_t(d.FirstCluster("PICS")), 0); },
         "PICS/AGAIN", "The folder leads back to cluster"},
        {"a folder whose chain leaves the disk", [](FatImageWriter& d) { d.SetFat(d.FirstCluster("PICS"), 0x990); },
         "PICS", "The cluster chain leaves the disk at cluster 2448"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        FatImageWriter disk;
        disk.AddFile("GOOD.PI1", DegasPicture(1));
        disk.AddFile("BAD.PI1", bad);
        disk.AddFile("PICS/TREE.PI1", DegasPicture(2));
        disk.AddFile("Z.PI1", DegasPicture(3));
        c.damage(disk);
        const ContainerListing listing = ListContainerBytes(Bytes(disk.image()), "DISK.ST");
        ASSERT_TRUE(listing.isContainer);
        // The listing as a whole must stay without an error: damage in one chain is told only by
        // the member it touches.
        ASSERT_EQ(listing.error, "");
        const ContainerMember* damaged = Find(listing, c.damaged);
        ASSERT_NE(damaged, nullptr) << ::testing::PrintToString(Paths(listing));
        // Only the start is compared, since some messages go on with numbers that depend on where
        // the writer put the file.
        EXPECT_EQ(damaged->error.rfind(c.message, 0), 0u) << damaged->error;
        // Reading the member must give the same text as the listing did, so both ways of asking
        // agree.
        EXPECT_EQ(ReadContainerMember(listing, c.damaged).error, damaged->error);
        EXPECT_EQ(Member(listing, "GOOD.PI1"), DegasPicture(1));
        EXPECT_EQ(Member(listing, "Z.PI1"), DegasPicture(3));
        // When the chain of PICS itself is broken, the folder appears as the failed member and
        // nothing inside it can be reached.
        if (c.damaged != "PICS") {
            EXPECT_EQ(Member(listing, "PICS/TREE.PI1"), DegasPicture(2));
        }
    }
}

TEST(DiskImages, DeletedEntriesLabelsAndLongNamePartsAreNoMembers)
{
    FatImageWriter disk;
    disk.AddFile("A.PI1", DegasPicture(1));
    // The deleted entry points at a good chain and has the right size, so it would read well if it
    // were listed. Only the mark 0xE5 keeps it out.
    disk.AddEntry("", "\xE5OLD    PI1", 0x20, uint16_t(disk.FirstCluster("A.PI1")), 32034);
    disk.AddEntry("", "QUORREL    ", 0x08, 0, 0);
    // Attribute 0x0F marks a part of a long name. It includes the volume label bit 0x08 used in
    // the entry above.
    disk.AddEntry("", "Along name ", 0x0F, 0, 0);
    // 0x05 stands for a first character 0xE5 that is not a deletion mark.
    disk.AddEntry("", "\x05KEPT   PI1", 0x20, uint16_t(disk.FirstCluster("A.PI1")), 32034);
    const ContainerListing listing = ListContainerBytes(Bytes(disk.image()), "DISK.ST");
    EXPECT_EQ(Paths(listing), (std::vector<std::string>{"A.PI1", "\xE5KEPT.PI1"}));
}

// The track (of the MSA's track-and-side sequence) that holds a cluster.
size_t TrackOf(uint32_t cluster) { return (FatImageWriter::kDataStart + (cluster - 2) * 2) / 9; }

TEST(DiskImages, MsaTracksThatCannotBeDecodedFailTheFilesOnThem)
{
    FatImageWriter disk;
    disk.AddFile("GOOD.PI1", DegasPicture(1));
    // 10000 bytes take ten clusters, or 20 sectors, which is more than two tracks. They keep
    // GOOD.PI1 off the track that is damaged below.
    disk.AddFile("GAP.DAT", std::vector<uint8_t>(10000, 7));
    disk.AddFile("BAD.PI1", DegasPicture(2));
    const size_t track = TrackOf(disk.FirstCluster("BAD.PI1") + 4);
    // GOOD.PI1 ends before GAP.DAT starts, so a damaged track beyond GAP.DAT's first one cannot
    // hold any of it. The checks that GOOD.PI1 still reads depend on this.
    ASSERT_GT(track, TrackOf(disk.FirstCluster("GAP.DAT")));
    const std::string where = "It lies on track " + std::to_string(track / 2) + ", side " + std::to_string(track % 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        std::string message;
    };
    // A run is 0xE5, the byte to repeat and a 16-bit count with the high byte first; a full track
    // is 4608 bytes. 0x2000 asks for 8192 and overflows, 0x11FF gives 4607 so that the second
    // literal is one too many, and 0x0100 gives only 256.
    const std::vector<Case> cases = {
        {"a run beyond the track", {0xE5, 0x00, 0x20, 0x00}, where + ", whose runs overflow the track"},
        {"a literal beyond the track", [] {
             std::vector<uint8_t> t = {0xE5, 0x00, 0x11, 0xFF};  // 4607 bytes, then two literals
             t.push_back(1);
             t.push_back(2);
             return t;
         }(),
         where + ", whose runs overflow the track"},
        {"a run cut short", {0xE5, 0x01}, where + ", whose last run is cut short"},
        {"runs that end early", {0xE5, 0x00, 0x01, 0x00}, where + ", whose runs end before the track does"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from fresh tracks, so the damage of one does not carry over to the
        // next.
        std::vector<std::vector<uint8_t>> tracks = MsaTracks(disk.image(), 9);
        tracks[track] = c.data;
        const ContainerListing listing = ListContainerBytes(Bytes(MsaFile(9, 2, 0, 79, tracks)), "DISK.MSA");
        ASSERT_EQ(listing.error, "");
        ASSERT_NE(Find(listing, "BAD.PI1"), nullptr);
        EXPECT_EQ(Find(listing, "BAD.PI1")->error, c.message);
        EXPECT_EQ(Member(listing, "GOOD.PI1"), DegasPicture(1));
    }
    // An image that stops early: the files on the missing tracks fail.
    std::vector<std::vector<uint8_t>> tracks = MsaTracks(disk.image(), 9);
    // Keeps the tracks before `track`, so that is the first one missing, while the header still
    // promises tracks 0 to 79.
    tracks.resize(track);
    const ContainerListing cut = ListContainerBytes(Bytes(MsaFile(9, 2, 0, 79, tracks)), "DISK.MSA");
    EXPECT_EQ(Find(cut, "BAD.PI1")->error, where + ", which the image lacks");
    EXPECT_EQ(Member(cut, "GOOD.PI1"), DegasPicture(1));
    // A header of three sides or no sectors is no MSA image.
    for (const auto& [sectors, sides] : {std::pair{9, 3}, std::pair{0, 2}}) {
        std::vector<uint8_t> header = MsaFile(uint16_t(sectors), uint16_t(sides), 0, 79, {});
        EXPECT_FALSE(ListContainerBytes(Bytes(header), "DISK.MSA").isContainer);
    }
}

TEST(Archives, EveryKindListsItsFilesInNaturalOrder)
{
    const std::vector<ArchiveFile> files = {{"B10.PI1", DegasPicture(1)},
                                            {"PICS/TREE.PI1", DegasPicture(2)},
                                            {"B9.PI1", DegasPicture(3)}};
    struct Case {
        const char* format;
        bool gzip;
        const char* name;
        const char* kind;
    };
    for (const Case& c : {Case{"zip", false, "A.ZIP", "ZIP"}, Case{"7zip", false, "A.7Z", "7Z"},
                          Case{"ustar", false, "A.TAR", "TAR"}, Case{"ustar", true, "A.TGZ", "GZIP"}}) {
        SCOPED_TRACE(c.name);
        const ContainerListing listing = ListContainerBytes(Bytes(WriteArchive(c.format, c.gzip, files)), c.name);
        EXPECT_EQ(listing.kind, c.kind);
        EXPECT_EQ(listing.error, "");
        EXPECT_EQ(Paths(listing), (std::vector<std::string>{"PICS/TREE.PI1", "B9.PI1", "B10.PI1"}));
        for (const ArchiveFile& f : files)
            EXPECT_EQ(Member(listing, f.name), f.bytes);
    }
    // A gzip stream of one file is that file, named without ".gz".
    const ContainerListing gz =
        ListContainerBytes(Bytes(WriteArchive("raw", true, {{"x", DegasPicture(4)}})), "dir/TREE.PI1.gz");
    EXPECT_EQ(Paths(gz), std::vector<std::string>{"TREE.PI1"});
    EXPECT_EQ(Member(gz, "TREE.PI1"), DegasPicture(4));
    // A picture that starts as a legacy LZMA stream would (a zero byte, then
    // a dictionary size of 2^24: a black first colour and a second of red 1)
    // is still the gzip stream's one file.
    std::vector<uint8_t> lzmaLike = DegasPicture(5);
    // As a DEGAS picture these are the resolution word and the colours 0x000, 0x103 and 0x216. As
    // an LZMA header, bytes 1 to 4 are the dictionary size with the low byte first, 0x01000000.
    const uint8_t head[] = {0, 0, 0, 0, 0x01, 0x03, 0x02, 0x16};
    std::copy(std::begin(head), std::end(head), lzmaLike.begin());
    const ContainerListing gzLzma =
        ListContainerBytes(Bytes(WriteArchive("raw", true, {{"x", lzmaLike}})), "dir/BLACK.PI1.gz");
    EXPECT_EQ(gzLzma.error, "");
    EXPECT_EQ(Paths(gzLzma), std::vector<std::string>{"BLACK.PI1"});
    EXPECT_EQ(Member(gzLzma, "BLACK.PI1"), lzmaLike);
    // Names of pictures are no containers, whatever their extension.
    EXPECT_EQ(ContainerKind(DegasPicture(1), "A.ST"), "");
    EXPECT_EQ(ContainerKind(DegasPicture(1), "A.ZIP"), "");
}

TEST(Archives, LhaArchivesOpen)
{
    // The first name holds a backslash as its folder separator; the listing has to turn it into a
    // slash and then sort the member as one in a folder.
    const std::vector<ArchiveFile> files = {{"PICS\\TREE.PI1", DegasPicture(1)}, {"A.PI1", DegasPicture(2)}};
    const ContainerListing listing = ListContainerBytes(Bytes(StoredLha(files)), "PICS.LZH");
    EXPECT_EQ(listing.kind, "LHA");
    EXPECT_EQ(listing.error, "");
    EXPECT_EQ(Paths(listing), (std::vector<std::string>{"PICS/TREE.PI1", "A.PI1"}));
    EXPECT_EQ(Member(listing, "PICS/TREE.PI1"), DegasPicture(1));
    EXPECT_EQ(Member(listing, "A.PI1"), DegasPicture(2));
}

TEST(Archives, InnerPathsAreCleanedBeforeTheyBecomeNames)
{
    // A ".." is dropped and not resolved, so "up/../../down.PI1" keeps "up". Drive letters,
    // leading slashes, "." and empty parts go as well, each control character becomes one
    // underscore, and a path with nothing left becomes "_".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../../evil.PI1", "evil.PI1"},
        {"/etc/abs.PI1", "etc/abs.PI1"},
        {"C:\\DOS\\Y.PI1", "DOS/Y.PI1"},
        {"a/./b//c.PI1", "a/b/c.PI1"},
        {"up/../../down.PI1", "up/down.PI1"},
        {std::string("ctl\x01\x1b\x7f.PI1"), "ctl___.PI1"},
        {"line\nbreak.PI1", "line_break.PI1"},
        {"..", "_"},
        {"", "_"},
    };
    std::vector<ArchiveFile> files;
    for (const auto& [raw, clean] : cases) {
        EXPECT_EQ(CleanMemberPath(raw), clean) << raw;
        // The empty name and ".." are tried on CleanMemberPath alone and are not written to the
        // archive. The rest get pictures numbered by their position, which shows whether a cleaned
        // name leads to the right bytes.
        if (!raw.empty() && raw != "..")
            files.push_back({raw, DegasPicture(uint8_t(files.size()))});
    }
    const ContainerListing listing = ListContainerBytes(Bytes(WriteArchive("ustar", false, files)), "H.TAR");
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(Member(listing, CleanMemberPath(files[i].name)), files[i].bytes) << files[i].name;
    // Two members that clean to one name stay two.
    const ContainerListing twice = ListContainerBytes(
        Bytes(WriteArchive("zip", false, {{"../A.PI1", DegasPicture(1)}, {"A.PI1", DegasPicture(2)}})), "T.ZIP");
    // The first entry in the archive keeps the plain name and the later one gets the number, put
    // before the extension. Sorting then places "A (2).PI1" ahead, so the order of the list is not
    // the order of arrival.
    EXPECT_EQ(Paths(twice), (std::vector<std::string>{"A (2).PI1", "A.PI1"}));
    EXPECT_EQ(Member(twice, "A.PI1"), DegasPicture(1));
    EXPECT_EQ(Member(twice, "A (2).PI1"), DegasPicture(2));
}

TEST(Archives, MembersBeyondTheLimitAreRefusedAndTheRestOpens)
{
    ContainerLimits limits;
    // The limit lies above the 32034 bytes of a picture and far below the 1048576 of the member of
    // zeros.
    limits.maxMemberBytes = 65536;
    // A zip bomb in miniature: a megabyte of zeros squeezed to a kilobyte.
    const std::vector<uint8_t> zip =
        WriteArchive("zip", false, {{"BOMB.PI1", std::vector<uint8_t>(1 << 20, 0)}, {"A.PI1", DegasPicture(1)}});
    // Makes sure the archive itself is smaller than the limit, so it is the unpacked size of the
    // member that gets refused.
    ASSERT_LT(zip.size(), 40000u);
    const ContainerListing listing = ListContainerBytes(Bytes(zip), "BOMB.ZIP", limits);
    ASSERT_NE(Find(listing, "BOMB.PI1"), nullptr);
    EXPECT_EQ(Find(listing, "BOMB.PI1")->error, MemberTooLargeText(1 << 20, 65536));
    EXPECT_EQ(MemberTooLargeText(1 << 20, 65536),
              "The member holds 1048576 bytes or more, beyond the 65536 bytes a member may take");
    EXPECT_EQ(Member(listing, "A.PI1"), DegasPicture(1));
    // A gzip stream states no size: reading stops at the limit.
    const ContainerListing gz =
        ListContainerBytes(Bytes(WriteArchive("raw", true, {{"x", std::vector<uint8_t>(1 << 20, 0)}})), "Z.PI1.gz", limits);
    ASSERT_EQ(Paths(gz), std::vector<std::string>{"Z.PI1"});
    // Only the end of the message is compared, because the byte count before it depends on how far
    // the reading went.
    EXPECT_NE(gz.members[0].error.find("beyond the 65536 bytes a member may take"), std::string::npos);
    // A member of a disk image whose size is beyond the limit.
    FatImageWriter disk;
    disk.AddFile("BIG.DAT", std::vector<uint8_t>(70000, 1));
    disk.AddFile("A.PI1", DegasPicture(1));
    const ContainerListing st = ListContainerBytes(Bytes(disk.image()), "D.ST", limits);
    EXPECT_EQ(Find(st, "BIG.DAT")->error, MemberTooLargeText(70000, 65536));
    EXPECT_EQ(Member(st, "A.PI1"), DegasPicture(1));
}

TEST(Archives, MembersNotKeptAfterTheListingAreReadAgain)
{
    // Beyond a limit's worth of members in all, the bytes are read again when wanted.
    ContainerLimits limits;
    // Room for one picture of 32034 bytes but not for two, which take 64068, so three members
    // cannot all be kept.
    limits.maxMemberBytes = 40000;
    const std::vector<ArchiveFile> files = {{"A.PI1", DegasPicture(1)}, {"B.PI1", DegasPicture(2)},
                                            {"C.PI1", DegasPicture(3)}};
    for (const char* format : {"zip", "7zip"}) {
        // The archive is handed over as a temporary and the test keeps no copy, so whatever a
        // second read needs has to come from the listing itself.
        const ContainerListing listing = ListContainerBytes(Bytes(WriteArchive(format, false, files)), "K", limits);
        ASSERT_EQ(listing.members.size(), 3u) << format;
        for (const ArchiveFile& f : files)
            EXPECT_EQ(Member(listing, f.name), f.bytes) << format << " " << f.name;
    }
}

TEST(Archives, AnArchiveOfCountlessEntriesStopsAtTheMemberLimit)
{
    // 70,000 empty entries of one name: numbered apart, and cut after 65,536.
    std::vector<ArchiveFile> files(70000, ArchiveFile{"E", {}});
    const ContainerListing listing = ListContainerBytes(Bytes(WriteArchive("zip", false, files)), "MANY.ZIP");
    // The 65536 members that were kept and one more, named "...", that carries the message about
    // the rest.
    ASSERT_EQ(listing.members.size(), 65537u);
    // The first entry stays "E" and the second becomes "E (2)", so the last one kept has the
    // number 65536.
    EXPECT_NE(Find(listing, "E (65536)"), nullptr);
    EXPECT_EQ(Find(listing, "...")->error, "The container holds more than 65536 members; the rest are left out");
}

TEST(Archives, NestingStopsAtFourLevels)
{
    // Level 1 is the outer archive: four levels of ZIP hold A.PI1; five do not.
    auto nest = [](int levels) {
        std::vector<uint8_t> bytes = WriteArchive("zip", false, {{"A.PI1", DegasPicture(1)}});
        // Wraps from the inside out: for four levels the archive with A.PI1 goes in as Z4.ZIP,
        // then Z3.ZIP and Z2.ZIP. The outermost gets its name, Z1.ZIP, from the caller.
        for (int level = levels; level >= 2; --level)
            bytes = WriteArchive("zip", false, {{"Z" + std::to_string(level) + ".ZIP", bytes}});
        return bytes;
    };
    const ContainerListing four = ListContainerBytes(Bytes(nest(4)), "Z1.ZIP");
    EXPECT_EQ(Paths(four), std::vector<std::string>{"Z2.ZIP/Z3.ZIP/Z4.ZIP/A.PI1"});
    // Inner containers lose their extension in the output path, while the member path above keeps
    // it.
    EXPECT_EQ(four.members[0].folderPath, "Z2/Z3/Z4/A.PI1");
    EXPECT_EQ(Member(four, "Z2.ZIP/Z3.ZIP/Z4.ZIP/A.PI1"), DegasPicture(1));
    const ContainerListing five = ListContainerBytes(Bytes(nest(5)), "Z1.ZIP");
    // The fifth archive is not opened but stays in the list as a member, which gives the error a
    // place to stand.
    ASSERT_EQ(Paths(five), std::vector<std::string>{"Z2.ZIP/Z3.ZIP/Z4.ZIP/Z5.ZIP"});
    EXPECT_EQ(five.members[0].error, "Containers nest deeper than 4 levels");
}

TEST(Archives, DamagedArchivesGiveAMessage)
{
    const std::vector<uint8_t> zip =
        WriteArchive("zip", false, {{"A.PI1", DegasPicture(1)}, {"B.PI1", DegasPicture(2)}});
    // 30 bytes are just the fixed part of the first member's header, without its name; half the
    // file ends among the members, ahead of the central folder.
    for (size_t cut : {size_t(30), zip.size() / 2}) {
        SCOPED_TRACE(cut);
        const std::vector<uint8_t> part(zip.begin(), zip.begin() + long(cut));
        const ContainerListing listing = ListContainerBytes(Bytes(part), "CUT.ZIP");
        ASSERT_TRUE(listing.isContainer);
        // Where the damage shows depends on the cut, so a message from the listing or from a
        // member will do, but silence will not.
        bool told = !listing.error.empty();
        for (const ContainerMember& m : listing.members)
            told = told || !m.error.empty();
        EXPECT_TRUE(told);
    }
    // Without the end of its central folder, the members are read from their own headers.
    const std::vector<uint8_t> end(zip.begin(), zip.end() - 30);
    const ContainerListing withoutEnd = ListContainerBytes(Bytes(end), "END.ZIP");
    EXPECT_EQ(Member(withoutEnd, "A.PI1"), DegasPicture(1));
    EXPECT_EQ(Member(withoutEnd, "B.PI1"), DegasPicture(2));
    // A member with damaged compressed data.
    std::vector<uint8_t> bad = WriteArchive("zip", false, {{"A.PI1", DegasPicture(1)}, {"B.PI1", DegasPicture(2)}});
    // Starts behind the 30-byte header and the name of A.PI1 and stops after 340 bytes, so the
    // damage hits the data of A.PI1 and leaves B.PI1 readable.
    for (size_t i = 60; i < 400; ++i)
        bad[i] ^= 0x5A;
    const ContainerListing listing = ListContainerBytes(Bytes(bad), "BAD.ZIP");
    ASSERT_NE(Find(listing, "A.PI1"), nullptr) << listing.error;
    EXPECT_NE(Find(listing, "A.PI1")->error, "");
    EXPECT_EQ(Member(listing, "B.PI1"), DegasPicture(2));
}

// A ZIP (made with zip) holding an MSA (hmsa) of an ST (mtools) holding a
// DEGAS picture packed with Pack-Ice: the picture opens as the plain one.
TEST(Nesting, ZipHoldingAnMsaHoldingAPackIceDegasPicture)
{
    // Has to come before the first picture is opened; the tests above that only list and read
    // members do without it.
    InitClassesOnce();
    TempDir dir;
    const std::vector<uint8_t> picture = DegasPicture(7);
    ASSERT_TRUE(MakeMtoolsImage(dir / "disk.st", {{"PICS/TREE.PI1", testpack::PackIceFile(picture, 3)}, {"README.TXT", {'x'}}}));
    const fs::path msa = MakeMsa(dir / "disk.st");
    ASSERT_FALSE(msa.empty());
    // The name in capitals is what zip stores, and so what the inner paths below start with.
    fs::rename(msa, dir / "DISK.MSA");
    ASSERT_TRUE(HaveTool("zip")) << "scripts/install-deps.sh installs zip";
    // Changing into the folder first makes zip store the bare name DISK.MSA without leading
    // folders.
    ASSERT_TRUE(RunTool("cd " + Quote(dir.path().string()) + " && zip -q ARC.ZIP DISK.MSA"));

    ContainerTarget target;
    // The path goes on past a real file; it is split there into the file, ARC.ZIP, and the member
    // path inside it.
    ASSERT_TRUE(FindContainer(dir / "ARC.ZIP/DISK.MSA/PICS/TREE.PI1", &target));
    EXPECT_EQ(target.file, dir / "ARC.ZIP");
    EXPECT_EQ(target.member, "DISK.MSA/PICS/TREE.PI1");
    EXPECT_EQ(Find(target.listing, "DISK.MSA/PICS/TREE.PI1")->folderPath, "DISK/PICS/TREE.PI1");
    OpenedPicture inner, plain;
    const OpenResult opened = OpenContainerMember(target.listing, target.member, inner);
    ASSERT_EQ(opened.status, OpenStatus::Ok) << opened.error;
    // A packer other than 0 shows that the picture was unpacked on the way, not found plain.
    EXPECT_NE(inner.paletteState.packer, 0);
    EXPECT_EQ(inner.desc.fileName, (dir / "ARC.ZIP/DISK.MSA/PICS/TREE.PI1").string());
    ASSERT_EQ(OpenPictureBytes("TREE.PI1", Bytes(picture), plain).status, OpenStatus::Ok);
    // Compares the pictures as RGB, since the descriptions differ in file name and packer; -1
    // means that no difference was found.
    EXPECT_EQ(FirstDifference(DescToRgb(inner.desc), DescToRgb(plain.desc)), -1);
    // The first picture of the ZIP is that one; README.TXT is passed over.
    OpenedPicture first;
    EXPECT_EQ(OpenFirstPicture(target.listing, 0, 1, first), 0);
    EXPECT_EQ(Paths(target.listing), (std::vector<std::string>{"DISK.MSA/PICS/TREE.PI1", "DISK.MSA/README.TXT"}));
    // Starting at README.TXT, the last member, the search comes round to the beginning and finds
    // the picture at index 0.
    EXPECT_EQ(OpenFirstPicture(target.listing, 1, 1, first), 0);
}

TEST(Nesting, NoPictureIsSaidWithTheContainersName)
{
    const ContainerListing listing =
        ListContainerBytes(Bytes(WriteArchive("zip", false, {{"README.TXT", {'h', 'i'}}})), "some/dir/TEXTS.ZIP");
    OpenedPicture picture;
    InitClassesOnce();
    // With no picture among the members the search ends after one round and returns -1.
    EXPECT_EQ(OpenFirstPicture(listing, 0, 1, picture), -1);
    // The text names the container without the folders "some/dir/".
    EXPECT_EQ(NoPictureText(listing), "No picture found in TEXTS.ZIP");
}

}  // namespace
