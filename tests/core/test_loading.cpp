// Whole-file loading and the class-choice head read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "core/Img.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

class LoadImg : public Img {
public:
    // The size limit errors end with this name, as in "File too large for type TST".
    LoadImg() { typeName = "TST"; }
};

// Neighbouring bytes differ by 7, and the values repeat only after 256 bytes (3, 10, 17 and so
// on). Data shifted by fewer than 256 bytes therefore does not compare equal.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + 3);
    return v;
}

TEST(AtariLoadEntireFile, LoadsTheWholeFileBehindItsHeader)
{
    TempDir dir;
    const auto bytes = Pattern(32034);
    WriteFile(dir / "a.pi1", bytes);
    LoadImg img;
    img.fileName = dir / "a.pi1";
    char ext[256];
    // The minimum equals the file's size and is still accepted. A maximum of 0 means no upper
    // limit.
    ASSERT_TRUE(img.AtariLoadEntireFile(32034, 0, ext).ok()) << img.errorText;
    EXPECT_STREQ(ext, ".pi1");
    EXPECT_EQ(img.dataSize, 32034u);
    EXPECT_EQ(img.fileSize, 32034u);
    // After a load the cursor stands on the first byte and the file is closed, so parsing can
    // start at once from memory.
    EXPECT_EQ(img.cursor, img.fileData.get());
    EXPECT_EQ(img.file, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(img.fileData.get(), img.fileData.get() + 32034), bytes);
}

struct LimitCase {
    size_t fileBytes;
    uint32_t minSize, maxSize;
    const char* error;  // null: success
};

class LoadLimitsTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(LoadLimitsTest, AppliesTheSizeLimits)
{
    const LimitCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "f.dat", Pattern(c.fileBytes));
    LoadImg img;
    img.fileName = dir / "f.dat";
    char ext[256];
    const bool ok = img.AtariLoadEntireFile(c.minSize, c.maxSize, ext).ok();
    if (!c.error) {
        EXPECT_TRUE(ok) << img.errorText;
        EXPECT_EQ(img.dataSize, c.fileBytes);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(img.errorText, c.error);
        // A refused file leaves neither data nor an open file behind in the object.
        EXPECT_EQ(img.fileData, nullptr);
        EXPECT_EQ(img.file, nullptr);
    }
}

// Both limits are inclusive: 32034 passes a minimum of 32034, and 100 passes a maximum of 100. The
// 15-byte file fails although its minimum is 0, because the load has a lower bound of 16 bytes of
// its own.
INSTANTIATE_TEST_SUITE_P(
    Limits, LoadLimitsTest,
    ::testing::Values(LimitCase{32034, 32034, 0, nullptr}, LimitCase{32034, 0, 32000, "File too large for type TST"},
                      LimitCase{32033, 32034, 0, "File too small for type TST"},
                      LimitCase{15, 0, 0, "File too small for type TST"},  // before the packer test
                      LimitCase{16, 0, 0, nullptr},                        // not examined, read whole
                      LimitCase{17, 0, 0, nullptr}, LimitCase{100, 0, 100, nullptr}));

TEST(AtariLoadEntireFile, ReadsASixteenByteFileFromItsStart)
{
    TempDir dir;
    const auto bytes = Pattern(16);
    WriteFile(dir / "f", bytes);
    LoadImg img;
    img.fileName = dir / "f";
    char ext[256];
    ASSERT_TRUE(img.AtariLoadEntireFile(0, 0, ext).ok());
    EXPECT_STREQ(ext, "");
    // All 16 bytes must be there from offset 0. A load that only kept what follows a 16-byte
    // header would have nothing to return.
    EXPECT_EQ(std::vector<uint8_t>(img.fileData.get(), img.fileData.get() + 16), bytes);
}

TEST(AtariLoadEntireFile, MissingFileCannotBeOpened)
{
    LoadImg img;
    img.fileName = "/nonexistent/dir/file.pi1";
    char ext[256];
    EXPECT_FALSE(img.AtariLoadEntireFile(0, 0, ext).ok());
    // This load gives one general text, whereas LoadHead reports the system's reason.
    EXPECT_EQ(img.errorText, "Could not open file");
}

TEST(AtariLoadEntireFile, UsesHandedOverUnpackedDataWithoutOpeningTheFile)
{
    LoadImg img;
    // No file exists at this path, so the load can succeed only from the data already in memory.
    img.fileName = "/nonexistent/packed.pi1";
    img.fileSize = 5000;  // the packed size on disk
    // The buffer is four bytes longer than the data. The limits below are both 32128, so they are
    // held against unpackedSize and not against the allocation.
    img.unpackedData = AllocateBytes(32128 + 4);
    img.unpackedSize = 32128;
    img.unpackedData[0] = 0x42;
    char ext[256];
    ASSERT_TRUE(img.AtariLoadEntireFile(32128, 32128, ext).ok()) << img.errorText;
    EXPECT_EQ(img.dataSize, 32128u);
    // The two sizes stay apart: dataSize is the unpacked length, while fileSize keeps the 5000
    // bytes on disk.
    EXPECT_EQ(img.fileSize, 5000u);
    EXPECT_EQ(img.fileData[0], 0x42);
    // The handed-over data is used up by one load, so a later load cannot take it again.
    EXPECT_EQ(img.unpackedData, nullptr);
}

struct ShrinkCase {
    size_t fileBytes, shrunkTo;
    uint32_t headerBytes;
    const char* error;
};

class ShrinkTest : public ::testing::TestWithParam<ShrinkCase> {};

// A file that shrinks between the size query and the read names the count of
// bytes it could not read in full; one byte takes the singular.
TEST_P(ShrinkTest, AFileThatShrankFailsTheRead)
{
    const ShrinkCase& c = GetParam();
    TempDir dir;
    WriteFile(dir / "f", Pattern(c.fileBytes));
    LoadImg img;
    img.fileName = dir / "f";
    // The size is fixed here and ReadRemainder relies on it, so the file must be cut between the
    // two calls. A minimum of 0 lets the one-byte file through.
    ASSERT_TRUE(img.OpenAndMeasure(0).ok());
    ASSERT_EQ(truncate((dir / "f").c_str(), off_t(c.shrunkTo)), 0);
    ASSERT_FALSE(img.ReadRemainder(c.headerBytes).ok());
    // The count is the number of bytes asked for: a file cut from 100 to 95 bytes reports 100, not
    // the 5 that are missing.
    EXPECT_EQ(img.errorText, c.error);
}

INSTANTIATE_TEST_SUITE_P(Shrink, ShrinkTest,
                         ::testing::Values(ShrinkCase{1, 0, 0, "Could not read 1 byte from file"},
                                           ShrinkCase{100, 95, 0, "Could not read 100 bytes from file"}));

TEST(ReadBytes, ReportsShortReads)
{
    TempDir dir;
    WriteFile(dir / "f", Pattern(20));
    LoadImg img;
    img.fileName = dir / "f";
    ASSERT_TRUE(img.OpenAndMeasure(16).ok());
    uint8_t buffer[32];
    // The request of 32 fits the buffer but exceeds the 20 bytes of the file, so only the file can
    // cause the failure.
    EXPECT_FALSE(img.ReadBytes(buffer, 32).ok());
    EXPECT_EQ(img.errorText, "Could not read 32 bytes from file");
}

TEST(OpenAndMeasure, AFileOfFourGibibytesOrMoreIsTooLarge)
{
    TempDir dir;
    const auto path = dir / "huge.pi1";
    {
        // truncate needs an existing file, so an empty one is created first.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    // A sparse file: the length is 4 GiB + 34 bytes, but no block is written.
    if (truncate(path.c_str(), 0x100000022LL) != 0)
        GTEST_SKIP() << "file system refuses sparse files";
    LoadImg img;
    img.fileName = path;
    // The low 32 bits of the length are 34. If the size were cut to 32 bits before the check, the
    // file would pass as 34 bytes, above the minimum of 16.
    EXPECT_FALSE(img.OpenAndMeasure(16).ok());
    EXPECT_EQ(img.errorText, "File too large for type TST");

    Img probe;
    const uint8_t* data = nullptr;
    uint32_t available = 0, size = 0;
    uint8_t packer = 0;
    uint8_t* unpacked = nullptr;
    // The limit holds here too, although only the first 131072 bytes are wanted, because the full
    // size is returned in 32 bits.
    EXPECT_FALSE(probe.LoadHead(path, 131072, &data, &available, &size, &packer, &unpacked).ok());
    EXPECT_NE(probe.errorText.find("too large"), std::string::npos) << probe.errorText;
}

TEST(LoadHead, ReadsAtMostTheHeadAndEndsItWithAZero)
{
    TempDir dir;
    const auto bytes = Pattern(200000);
    WriteFile(dir / "big.dat", bytes);
    Img probe;
    const uint8_t* data = nullptr;
    uint32_t available = 0, size = 0;
    // Both results start with wrong values, to show that LoadHead sets them even when nothing is
    // packed. The pointer value 1 is never followed.
    uint8_t packer = 9;
    uint8_t* unpacked = reinterpret_cast<uint8_t*>(1);
    ASSERT_TRUE(probe.LoadHead(dir / "big.dat", 131072, &data, &available, &size, &packer, &unpacked).ok());
    EXPECT_EQ(available, 131072u);
    EXPECT_EQ(size, 200000u);
    EXPECT_EQ(packer, 0);
    EXPECT_EQ(unpacked, nullptr);
    // The file's own byte at this offset is 3, since 131072 is a multiple of 256. The zero must
    // therefore have been written behind the head, which needs room for one byte more.
    EXPECT_EQ(data[131072], 0);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 131072), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 131072));
}

TEST(LoadHead, ASmallFileIsReadWhole)
{
    TempDir dir;
    // An empty file is no error here, unlike in AtariLoadEntireFile. At 131073 bytes the file is
    // one byte longer than the head, so available is 131072 while size gives the full length.
    for (size_t n : {0u, 5u, 16u, 17u, 131073u}) {
        const auto bytes = Pattern(n);
        WriteFile(dir / "f", bytes);
        Img probe;
        const uint8_t* data = nullptr;
        uint32_t available = 0, size = 0;
        uint8_t packer = 0;
        uint8_t* unpacked = nullptr;
        ASSERT_TRUE(probe.LoadHead(dir / "f", 131072, &data, &available, &size, &packer, &unpacked).ok()) << n;
        EXPECT_EQ(available, std::min<size_t>(n, 131072));
        EXPECT_EQ(size, n);
        // For the empty file this reads data[0], so LoadHead must supply a buffer even when there
        // are no bytes.
        EXPECT_EQ(data[available], 0);
    }
}

}  // namespace

namespace {

// The class choice's head read is the first to open a file: it gives the
// system's reason, and it neither blocks on a named pipe nor reads a folder.
TEST(LoadHead, NamesWhyAFileCannotBeOpened)
{
    TempDir dir;
    // Nobody writes to this pipe, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    std::filesystem::create_directory(dir / "folder");
    const struct {
        std::filesystem::path path;
        const char* text;
    } cases[] = {
        {dir / "pipe", "Not a regular file (named pipe)"},
        {dir / "folder", "Not a regular file (directory)"},
        {"/dev/null", "Not a regular file (character device)"},
        {dir / "missing", "No such file or directory"},
    };
    for (const auto& c : cases) {
        // A new object for each case keeps the error text of one from passing for that of the
        // next.
        LoadImg probe;
        const uint8_t* data = nullptr;
        uint32_t available = 0, fileSize = 0;
        uint8_t packer = 0;
        uint8_t* unpacked = nullptr;
        EXPECT_FALSE(probe.LoadHead(c.path, 131072, &data, &available, &fileSize, &packer, &unpacked).ok()) << c.path;
        EXPECT_EQ(probe.errorText, c.text) << c.path;
        // No refused path may leave a file open in the object.
        EXPECT_EQ(probe.file, nullptr);
    }
}

}  // namespace
