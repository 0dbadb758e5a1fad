// quorrel-convert on disk images and archives: outputs named after the inner
// paths, --info and --json naming container and member, --list, inner names
// on the command line, --unpack of an inner packed file, exit status.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "containers/ContainerFixtures.h"
#include "depack/TestPackers.h"
#include "support/DiskImageWriter.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace testsupport;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs the converter in `dir`; stdout and stderr apart.
Outcome Convert(const fs::path& dir, const std::string& args)
{
    // The cd makes the names in `args` and in the converter's messages relative to `dir`, so the
    // tests can compare them without the temporary path. `args` goes in unquoted for the shell to
    // split into words, so its names must hold no spaces or shell signs.
    const std::string command = "cd " + Quote(dir.string()) + " && " + Quote(QUORREL_CONVERT) + " " + args;
    TempDir capture;
    Outcome r;
    // The redirection stands inside the parentheses and binds to the converter alone. The captured
    // file lies in a folder of its own, so it is not among the files under `dir`.
    r.status = RunShell("( " + command + " 2>" + Quote((capture / "err").string()) + " )", &r.out);
    // Both temporaries live to the end of the full expression, so the pointer stays valid while
    // the string copies from it.
    r.err = std::string(reinterpret_cast<const char*>(ReadFile(capture / "err").data()), ReadFile(capture / "err").size());
    return r;
}

// 9 sectors a track, 2 sides and tracks 0 to 79 make 160 tracks of 4608 bytes, 737280 bytes in
// all.
std::vector<uint8_t> Msa(FatImageWriter& disk) { return MsaFile(9, 2, 0, 79, MsaTracks(disk.image(), 9)); }

// Every regular file under `root`, relative and sorted.
std::vector<std::string> FilesUnder(const fs::path& root)
{
    std::vector<std::string> files;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files.push_back(e.path().lexically_relative(root).string());
    // Directory iteration has no fixed order; sorting makes the comparison with a literal list
    // repeatable.
    std::sort(files.begin(), files.end());
    return files;
}

// GoogleTest builds a new fixture object, and with it a new `dir`, for each test, so the outputs
// of one test cannot satisfy another.
class InnerPictures : public testing::Test {
protected:
    void SetUp() override
    {
        FatImageWriter disk;
        disk.AddFile("A.PI1", DegasPicture(1));
        disk.AddFile("PICS/TREE.PI1", testpack::PackIceFile(DegasPicture(2), 3));
        disk.AddFile("README.TXT", {'h', 'i'});
        disk.AddFile("BAD.PI1", DegasPicture(3));
        badCluster = disk.FirstCluster("BAD.PI1");
        // The chain now runs badCluster, badCluster + 1, badCluster, which relies on the writer
        // handing out consecutive clusters. This must follow AddFile, which lays the chain, and
        // come before Msa() reads the image.
        disk.SetFat(badCluster + 1, badCluster);
        WriteFile(dir / "DISK.MSA", Msa(disk));
        // The same two pictures as plain files: their PNGs are the reference for the ones
        // converted from inside the disk.
        WriteFile(dir / "a.pi1", DegasPicture(1));
        WriteFile(dir / "tree.pi1", DegasPicture(2));
        fs::create_directory(dir / "out");
    }
    TempDir dir;
    uint32_t badCluster = 0;
};

TEST_F(InnerPictures, ConvertsEveryPictureIntoFoldersNamedAfterTheContainer)
{
    const Outcome r = Convert(dir.path(), "-j 1 DISK.MSA -d out");
    // The damaged member fails and is counted; the text file is passed over.
    EXPECT_EQ(r.status, 1);
    // The exact text fixes the order too: the picture in a folder comes before the one at the
    // root, although A.PI1 was added to the disk first.
    EXPECT_EQ(r.out, "DISK.MSA/PICS/TREE.PI1 -> out/DISK/PICS/TREE.png\nDISK.MSA/A.PI1 -> out/DISK/A.png\n");
    EXPECT_EQ(r.err, "DISK.MSA/BAD.PI1: The cluster chain loops back to cluster " + std::to_string(badCluster) + ".\n");
    EXPECT_EQ(FilesUnder(dir / "out"), (std::vector<std::string>{"DISK/A.png", "DISK/PICS/TREE.png"}));
    // The same PNG files as the pictures give as plain files.
    ASSERT_EQ(Convert(dir.path(), "a.pi1 tree.pi1").status, 0);
    EXPECT_EQ(ReadFile(dir / "out/DISK/A.png"), ReadFile(dir / "a.png"));
    // The packed member must give the same bytes as the unpacked file, so packing leaves no mark
    // in the PNG.
    EXPECT_EQ(ReadFile(dir / "out/DISK/PICS/TREE.png"), ReadFile(dir / "tree.png"));
    // Without -d, the container's folder sits beside it.
    EXPECT_EQ(Convert(dir.path(), "DISK.MSA/A.PI1").status, 0);
    EXPECT_TRUE(fs::is_regular_file(dir / "DISK/A.png"));
}

TEST_F(InnerPictures, InfoAndJsonNameTheContainerAndTheMember)
{
    const Outcome r = Convert(dir.path(), "--info --json DISK.MSA");
    EXPECT_EQ(r.status, 1);
    std::istringstream lines(r.out);
    std::vector<nlohmann::json> objects;
    for (std::string line; std::getline(lines, line);)
        objects.push_back(nlohmann::json::parse(line));
    // Four members give three objects: the damaged picture gets one, README.TXT none. ASSERT stops
    // the test before the indexing below could run past the end.
    ASSERT_EQ(objects.size(), 3u) << r.out;
    EXPECT_EQ(objects[0]["file"], "DISK.MSA/PICS/TREE.PI1");
    EXPECT_EQ(objects[0]["container"], "DISK.MSA");
    EXPECT_EQ(objects[0]["member"], "PICS/TREE.PI1");
    EXPECT_EQ(objects[0]["classCode"], "PI1");
    EXPECT_NE(objects[0]["packer"], 0);
    // This path leads through the container and names no file that exists; lexically_normal works
    // on the text alone, so it can build it all the same.
    EXPECT_EQ(objects[0]["fullName"], (fs::absolute(dir.path()) / "DISK.MSA/PICS/TREE.PI1").lexically_normal().string());
    EXPECT_EQ(objects[1]["file"], "DISK.MSA/A.PI1");
    EXPECT_EQ(objects[2]["file"], "DISK.MSA/BAD.PI1");
    EXPECT_EQ(objects[2]["ok"], false);
    // The text form names the picture with its container.
    const Outcome text = Convert(dir.path(), "--info DISK.MSA/A.PI1");
    EXPECT_EQ(text.status, 0) << text.err;
    // With position 0, rfind can match only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(text.out.rfind("File name: DISK.MSA/A.PI1\n", 0), 0u) << text.out;
}

TEST_F(InnerPictures, ListsMembersWithSizesAndClasses)
{
    const Outcome r = Convert(dir.path(), "--list DISK.MSA a.pi1");
    EXPECT_EQ(r.status, 1);
    // The packed length depends on the packer, so it is computed here. The listing shows this
    // stored size, not the 32034 bytes the picture unpacks to, right-aligned in ten columns.
    const size_t packed = testpack::PackIceFile(DegasPicture(2), 3).size();
    char tree[64];
    std::snprintf(tree, sizeof tree, "%10zu  PICS/TREE.PI1  ImgPI1\n", packed);
    EXPECT_EQ(r.out, "DISK.MSA (MSA, 4 members)\n" + std::string(tree) +
                         "     32034  A.PI1  ImgPI1\n"
                         "     32034  BAD.PI1  error: The cluster chain loops back to cluster " +
                         std::to_string(badCluster) + "\n"
                         "         2  README.TXT  -\n");
    // The damaged member's error stays in its own line on stdout; stderr carries only the argument
    // that is no container.
    EXPECT_EQ(r.err, "a.pi1: Not a disk image or archive.\n");
}

TEST_F(InnerPictures, InnerNamesOnTheCommandLineAndUnpack)
{
    Outcome r = Convert(dir.path(), "DISK.MSA/PICS/TREE.PI1 -o one.png");
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(Convert(dir.path(), "tree.pi1").status, 0);
    EXPECT_EQ(ReadFile(dir / "one.png"), ReadFile(dir / "tree.png"));
    r = Convert(dir.path(), "DISK.MSA/PICS/NONE.PI1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "DISK.MSA/PICS/NONE.PI1: No member PICS/NONE.PI1 in DISK.MSA.\n");
    // --unpack writes the inner packed file's unpacked bytes; on the whole
    // container it takes the packed members only.
    r = Convert(dir.path(), "--unpack DISK.MSA -d out");
    EXPECT_EQ(r.status, 1);
    // A.PI1 is not packed, so it is passed over without an output or a message; only the damaged
    // member is reported.
    EXPECT_EQ(r.err, "DISK.MSA/BAD.PI1: The cluster chain loops back to cluster " + std::to_string(badCluster) + ".\n");
    EXPECT_EQ(ReadFile(dir / "out/DISK/PICS/TREE.unpacked.PI1"), DegasPicture(2));
    EXPECT_EQ(FilesUnder(dir / "out"), std::vector<std::string>{"DISK/PICS/TREE.unpacked.PI1"});
    // -o names one output: a container of several pictures needs -d.
    r = Convert(dir.path(), "DISK.MSA -o x.png");
    // Status 2 tells a refused command line from the 1 of a picture that failed.
    EXPECT_EQ(r.status, 2);
}

TEST_F(InnerPictures, HostilePathsStayInsideTheOutputFolder)
{
    FatImageWriter disk;
    disk.AddFile("A.PI1", DegasPicture(1));
    std::vector<uint8_t> tar;
    // A tar archive written by hand: names with "..", an absolute path and control characters.
    auto add = [&tar](const std::string& name, const std::vector<uint8_t>& data) {
        // The fields sit at the fixed offsets of a ustar header: name 0, mode 100, size 124, time
        // 136, checksum 148, type 156, magic 257. A name may take 100 bytes at most, or it would
        // run into the mode.
        std::vector<uint8_t> header(512, 0);
        std::copy(name.begin(), name.end(), header.begin());
        std::snprintf(reinterpret_cast<char*>(&header[100]), 8, "%07o", 0644);
        // Eleven octal digits and the NUL fill the 12 bytes: 32034 becomes 00000076442.
        std::snprintf(reinterpret_cast<char*>(&header[124]), 12, "%011zo", data.size());
        std::snprintf(reinterpret_cast<char*>(&header[136]), 12, "%011o", 0);
        header[156] = '0';
        // The literal is split because "\000" would be read as a single octal escape. The eight
        // bytes are the magic with its NUL and the version "00".
        std::copy_n("ustar\0" "00", 8, header.begin() + 257);
        // The checksum counts its own field as spaces, so the field is filled before the sum and
        // written after it. Six digits and a NUL then replace seven of the eight spaces.
        std::fill(header.begin() + 148, header.begin() + 156, ' ');
        unsigned sum = 0;
        for (uint8_t b : header)
            sum += b;
        std::snprintf(reinterpret_cast<char*>(&header[148]), 8, "%06o", sum);
        tar.insert(tar.end(), header.begin(), header.end());
        tar.insert(tar.end(), data.begin(), data.end());
        // Pads the data to a whole 512-byte block: a header and 32034 bytes make 32546, rounded up
        // to 32768.
        tar.resize((tar.size() + 511) / 512 * 512, 0);
    };
    add("../../escape.pi1", DegasPicture(1));
    add("/tmp/absolute.pi1", DegasPicture(2));
    add(std::string("ctl\x1b[2J.pi1"), DegasPicture(3));
    // Two blocks of zeros end a tar archive.
    tar.resize(tar.size() + 1024, 0);
    WriteFile(dir / "H.TAR", tar);
    const Outcome r = Convert(dir.path(), "-j 1 H.TAR -d out");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FilesUnder(dir / "out"),
              (std::vector<std::string>{"H/ctl_[2J.png", "H/escape.png", "H/tmp/absolute.png"}));
    // Two steps up from `out` lead to the folder that holds `dir`.
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.png"));
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

TEST_F(InnerPictures, AContainerWithoutPicturesFails)
{
    FatImageWriter disk;
    disk.AddFile("README.TXT", {'h', 'i'});
    WriteFile(dir / "TEXT.ST", disk.image());
    // Passing over a text file is no failure, but finding no picture in the whole container is.
    // The argument after it is still converted.
    const Outcome r = Convert(dir.path(), "TEXT.ST a.pi1 -d out");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "TEXT.ST: No picture found in TEXT.ST.\n");
    EXPECT_TRUE(fs::is_regular_file(dir / "out/a.png"));
}

}  // namespace

// Archives, whichever way the converter reaches libarchive (linked into the
// static program, loaded elsewhere): each kind lists and converts its
// pictures into the same PNG files as the plain pictures give.
TEST_F(InnerPictures, ArchivesOfEveryKindListAndConvert)
{
    struct Case {
        const char* name;
        const char* format;
        bool gzip;
        const char* kind;
    };
    // The kind names the outermost layer, so the tar inside gzip is expected as GZIP.
    const Case cases[] = {
        {"PICS.ZIP", "zip", false, "ZIP"},
        {"PICS.7Z", "7zip", false, "7Z"},
        {"PICS.TAR", "ustar", false, "TAR"},
        {"PICS.TGZ", "ustar", true, "GZIP"},
    };
    ASSERT_EQ(Convert(dir.path(), "a.pi1 tree.pi1").status, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / c.name, WriteArchive(c.format, c.gzip,
                                             {{"A.PI1", DegasPicture(1)}, {"PICS/TREE.PI1", DegasPicture(2)}}));
        const Outcome listed = Convert(dir.path(), std::string("--list ") + c.name);
        EXPECT_EQ(listed.status, 0) << listed.err;
        // Folders first, as in a disk image's listing.
        EXPECT_EQ(listed.out, std::string(c.name) + " (" + c.kind + ", 2 members)\n" +
                                  "     32034  PICS/TREE.PI1  ImgPI1\n"
                                  "     32034  A.PI1  ImgPI1\n");
        const Outcome converted = Convert(dir.path(), std::string("-q -j 1 -d out ") + c.name);
        EXPECT_EQ(converted.status, 0) << converted.err;
        const std::string folder = fs::path(c.name).stem().string();
        EXPECT_EQ(ReadFile(dir / "out" / folder / "A.png"), ReadFile(dir / "a.png"));
        EXPECT_EQ(ReadFile(dir / "out" / folder / "PICS/TREE.png"), ReadFile(dir / "tree.png"));
        // All four names have the stem PICS and so write into out/PICS; without this removal the
        // files of one kind could pass for those of the next.
        fs::remove_all(dir / "out" / folder);
    }
    // A lone gzipped picture is read through the raw format.
    WriteFile(dir / "A.PI1.GZ", WriteArchive("raw", true, {{"A.PI1", DegasPicture(1)}}));
    const Outcome info = Convert(dir.path(), "--info A.PI1.GZ");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Image class: ImgPI1\n"), std::string::npos) << info.out;
}
