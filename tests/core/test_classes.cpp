// The class table and the choice of a class by detection score, with fake
// classes whose scores and read results each test sets.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "core/Img.h"
#include "core/ImgClasses.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// Per fake class: the score its detection returns and whether its Read succeeds.
struct FakeBehaviour {
    int32_t score = 0;
    bool readSucceeds = true;
    int reads = 0;
    uint8_t writeRange = 0;  // when non-zero, Read writes a colour range with this low index
    bool chooseInRead = false;  // Read runs a class choice of its own file first
    bool nestedChose = false;   // and it found a class
};
std::map<std::string, FakeBehaviour> g_fakes;

template <const char* Code>
class FakeImg : public Img {
public:
    FakeImg() { typeName = Code; }
    Status Read(ImgDesc* desc) override
    {
        FakeBehaviour& b = g_fakes[Code];
        ++b.reads;
        if (b.chooseInRead) {
            b.chooseInRead = false;
            ImgDesc inner;
            inner.fileName = fileName;
            b.nestedChose = ChooseImgClass(&inner) != nullptr;
        }
        char ext[256];
        if (!AtariLoadEntireFile(0, 0, ext))
            return RecordedFailure();
        if (b.writeRange && paletteState) {
            paletteState->ranges[0] = {100, b.writeRange, uint8_t(b.writeRange + 2), 1};
            paletteState->rawPaletteIndex = 3;
        }
        if (!b.readSucceeds)
            return Fail("Not a valid %s file", typeName);
        width = height = 1;
        bitsPerPixel = 8;
        if (!AllocatePixels(1))
            return RecordedFailure();
        indexedPixels[0] = 0;
        hasPalette = 1;
        filePaletteSize = 2;
        Publish(desc, nullptr);
        return Status::Ok();
    }
};

constexpr char kAAA[] = "AAA";
constexpr char kBBB[] = "BBB";
constexpr char kCCC[] = "CCC";

template <const char* Code>
int32_t FakeDetect(const uint8_t*, uint32_t, uint32_t, const std::filesystem::path&, const char*)
{
    return g_fakes[Code].score;
}

template <const char* Code>
std::unique_ptr<Img> FakeCreate()
{
    return std::make_unique<FakeImg<Code>>();
}

template <const char* Code>
ImgClassInfo* FakeProvider(ImgClassInfo* info)
{
    static const std::string className = std::string("Img") + Code;
    static const std::string pattern = std::string("*.") + char(std::tolower(Code[0])) + "x1;*.shared";
    info->displayName = Code;
    info->filePattern = pattern.c_str();
    info->className = className.c_str();
    info->version = ImgVersion(1, 5);
    info->create = FakeCreate<Code>;
    info->detect = FakeDetect<Code>;
    return info;
}

// The providers are looked up by real class codes; FTC, IFF and TNY stand for
// three classes in table order.
const ImgEntryPoint kFakeEntries[] = {
    {"GetImgClassInfoFTC", FakeProvider<kAAA>, nullptr},
    {"GetImgClassInfoIFF", FakeProvider<kBBB>, nullptr},
    {"GetImgClassInfoTNY", FakeProvider<kCCC>, nullptr},
};
int g_initialiserResult = 1;
int FakeInitialiser() { return g_initialiserResult; }
const ImgEntryPoint kInit = {"InitImgAtariIfPresent", nullptr, FakeInitialiser};

const ImgEntryPoint* FakeLookup(const char* name)
{
    if (std::strcmp(name, kInit.name) == 0)
        return &kInit;
    for (const auto& e : kFakeEntries)
        if (std::strcmp(e.name, name) == 0)
            return &e;
    return nullptr;
}

class ClassChoiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_fakes.clear();
        g_initialiserResult = 1;
        ResetImgClasses();
        ASSERT_EQ(InitImgClasses(1, FakeLookup), 1);
        WriteFile(dir_ / "pic.bx1", std::vector<uint8_t>(100, 1));
        WriteFile(dir_ / "pic.dat", std::vector<uint8_t>(100, 1));
    }
    void TearDown() override { ResetImgClasses(); }

    std::unique_ptr<Img> Choose(const std::string& name)
    {
        desc_ = ImgDesc{};
        state_.Clear();
        desc_.fileName = dir_ / name;
        desc_.paletteState = &state_;
        return ChooseImgClass(&desc_, &pending_);
    }

    TempDir dir_;
    ImgDesc desc_;
    ImgPaletteState state_;
    std::string pending_;
};

TEST_F(ClassChoiceTest, TableFollowsTheCodeOrderAndSkipsMissingProviders)
{
    const char *name = nullptr, *pattern = nullptr, *cls = nullptr;
    uint32_t version = 0;
    ASSERT_EQ(GetImgClassEntry(0, &name, &pattern, &cls, &version), 1);
    EXPECT_STREQ(name, "AAA");
    EXPECT_STREQ(cls, "ImgAAA");
    EXPECT_STREQ(pattern, "*.ax1;*.shared");
    EXPECT_EQ(FormatImgVersion(version), "1.05");
    ASSERT_EQ(GetImgClassEntry(2, &name, nullptr, nullptr, nullptr), 1);
    EXPECT_STREQ(name, "CCC");
    EXPECT_EQ(GetImgClassEntry(3, &name, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(InitImgClasses(1, nullptr), 1) << "a second call returns at once";
    EXPECT_EQ(GetImgClassTable().count, 3u);
}

TEST_F(ClassChoiceTest, AFailingInitialiserFailsTheStartUp)
{
    ResetImgClasses();
    g_initialiserResult = 0;
    EXPECT_EQ(InitImgClasses(1, FakeLookup), 0);
}

TEST_F(ClassChoiceTest, TheHighestScoreWinsWithoutTrialReads)
{
    g_fakes["AAA"].score = 2;
    g_fakes["BBB"].score = 3;
    auto img = Choose("pic.dat");
    ASSERT_NE(img, nullptr);
    EXPECT_STREQ(img->typeName, "BBB");
    EXPECT_EQ(g_fakes["AAA"].reads + g_fakes["BBB"].reads, 0);
}

TEST_F(ClassChoiceTest, NoScoreMeansUnknownFormat)
{
    EXPECT_EQ(Choose("pic.dat"), nullptr);
    EXPECT_TRUE(pending_.empty());
}

TEST_F(ClassChoiceTest, AnUnreadableFileGivesNoClassAndTheSystemsReason)
{
    g_fakes["AAA"].score = 1000;
    EXPECT_EQ(Choose("missing.ax1"), nullptr);
    EXPECT_EQ(pending_, "No such file or directory");
}

// The class choice keeps its probe and lists for the thread's next file:
// nothing of a failed choice may reach the next, and a choice made inside a
// trial read must not disturb the one around it.
TEST_F(ClassChoiceTest, EachChoiceStartsAfreshAndMayNest)
{
    g_fakes["AAA"].score = 1000;
    EXPECT_EQ(Choose("missing.ax1"), nullptr);
    EXPECT_EQ(pending_, "No such file or directory");
    pending_.clear();
    g_fakes["AAA"].score = 0;
    g_fakes["BBB"].score = 3;
    auto img = Choose("pic.dat");
    ASSERT_NE(img, nullptr);
    EXPECT_STREQ(img->typeName, "BBB");
    EXPECT_TRUE(pending_.empty());
    EXPECT_TRUE(img->errorText.empty());

    // A tie of two readers; the first one's read chooses again inside.
    g_fakes["AAA"] = {4, true};
    g_fakes["BBB"] = {4, true};
    g_fakes["AAA"].chooseInRead = true;
    img = Choose("pic.bx1");
    ASSERT_NE(img, nullptr);
    EXPECT_TRUE(g_fakes["AAA"].nestedChose);
    EXPECT_STREQ(img->typeName, "BBB") << "the file's extension settles a tie both can read";
    // Each read once in the outer choice's tie and once in the nested one's.
    EXPECT_EQ(g_fakes["AAA"].reads, 2);
    EXPECT_EQ(g_fakes["BBB"].reads, 2);
}

struct TieCase {
    const char* name;
    bool aReads, bReads, cReads;
    const char* extension;  // of the file
    const char* expected;   // null: no class
};

class TieBreakTest : public ClassChoiceTest, public ::testing::WithParamInterface<TieCase> {};

TEST_P(TieBreakTest, TrialReadsSettleTies)
{
    const TieCase& c = GetParam();
    g_fakes["AAA"] = {4, c.aReads};
    g_fakes["BBB"] = {4, c.bReads};
    g_fakes["CCC"] = {4, c.cReads};
    WriteFile(dir_ / (std::string("pic") + c.extension), std::vector<uint8_t>(100, 1));
    auto img = Choose(std::string("pic") + c.extension);
    if (!c.expected) {
        EXPECT_EQ(img, nullptr);
        return;
    }
    ASSERT_NE(img, nullptr);
    EXPECT_STREQ(img->typeName, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ties, TieBreakTest,
    ::testing::Values(TieCase{"OnlyOneReads", false, true, false, ".dat", "BBB"},
                      TieCase{"BothReadNoExtension", false, true, true, ".dat", "BBB"},
                      TieCase{"BothReadLaterHasExtension", true, false, true, ".cx1", "CCC"},
                      TieCase{"SharedExtensionTakesTheFirst", true, true, false, ".shared", "AAA"},
                      TieCase{"NoneReads", false, false, false, ".dat", nullptr},
                      TieCase{"OnlyExtensionHolderFails", true, false, false, ".bx1", "AAA"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClassChoiceTest, ExtensionMarkIgnoresCaseAndDoesNotRaiseTheScore)
{
    g_fakes["AAA"].score = 3;
    g_fakes["BBB"].score = 3;
    g_fakes["AAA"].readSucceeds = true;
    g_fakes["BBB"].readSucceeds = true;
    WriteFile(dir_ / "pic.BX1", std::vector<uint8_t>(100, 1));
    auto img = Choose("pic.BX1");
    ASSERT_NE(img, nullptr);
    EXPECT_STREQ(img->typeName, "BBB");
}

TEST_F(ClassChoiceTest, TrialReadsLeaveNothingInThePaletteState)
{
    // The losing class writes a colour range and a raw palette index; the
    // winner must not inherit them.
    g_fakes["AAA"] = {4, false, 0, 5};
    g_fakes["BBB"] = {4, true};
    auto img = Choose("pic.dat");
    ASSERT_NE(img, nullptr);
    EXPECT_STREQ(img->typeName, "BBB");
    EXPECT_EQ(state_.ranges[0].periodMs, 0u);
    EXPECT_EQ(state_.rawPaletteIndex, -1);
    EXPECT_EQ(desc_.indexedPixels, nullptr) << "no pointer into a destroyed trial object";
}

// A plain file that the class choice read whole reaches the chosen class from
// memory: the file is not opened again (here it is gone before the read), and
// the class sees the same bytes, sizes and zeroed tail as from its own read.
// A longer file, and one too short for the class's own open, still go to disk.
struct HandOverCase {
    const char* name;
    size_t bytes;
    bool readsWithoutTheFile;
};

class HandOverTest : public ClassChoiceTest, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(HandOverTest, AWholeFileIsNotReadTwice)
{
    const HandOverCase& c = GetParam();
    g_fakes["AAA"].score = 5;
    std::vector<uint8_t> bytes(c.bytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    WriteFile(dir_ / "whole.dat", bytes);
    auto img = Choose("whole.dat");
    ASSERT_NE(img, nullptr);
    std::filesystem::remove(dir_ / "whole.dat");
    img->ResetDesc(&desc_);
    const Status read = img->Read(&desc_);
    if (!c.readsWithoutTheFile) {
        EXPECT_FALSE(read.ok());
        EXPECT_EQ(img->errorText, "Could not open file");
        return;
    }
    ASSERT_TRUE(read.ok()) << img->errorText;
    EXPECT_EQ(img->dataSize, c.bytes);
    EXPECT_EQ(img->fileSize, c.bytes);
    EXPECT_EQ(desc_.fileSize, c.bytes);
    EXPECT_EQ(state_.packer, 0);
    ASSERT_NE(img->fileData, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(img->fileData.get(), img->fileData.get() + c.bytes), bytes);
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(img->fileData[c.bytes + k], 0) << k;
}

INSTANTIATE_TEST_SUITE_P(
    HandOver, HandOverTest,
    ::testing::Values(HandOverCase{"Plain", 100, true}, HandOverCase{"SixteenBytes", 16, true},
                      HandOverCase{"HeadSized", 131072, true}, HandOverCase{"TooShortForTheOpen", 15, false},
                      HandOverCase{"LongerThanTheHead", 131073, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Detections with fewer parameters than the class table's, as classes write them.
struct SeenArguments {
    uint32_t available = 0;
    uint32_t fileSize = 0;
    std::string extension;
    bool outNull = false;
};
SeenArguments g_seen;

int32_t DetectWithSize(const uint8_t* data, uint32_t available, uint32_t fileSize, const char* extension, int* out)
{
    g_seen = {available, fileSize, extension, out == nullptr};
    return data[0];
}
int32_t DetectWithoutSize(const uint8_t* data, uint32_t available, const char* extension, bool repair)
{
    g_seen = {available, 0, extension, !repair};
    return data[0] + 1;
}
int32_t DetectDataOnly(const uint8_t* data, uint32_t available)
{
    g_seen = {available, 0, "", true};
    return data[0] + 2;
}

TEST(DetectEntryTest, PassesTheParametersTheDetectionHasAndEmptyOutParameters)
{
    const uint8_t data[] = {7, 0};
    const std::filesystem::path name = "pic.pi1";
    EXPECT_EQ(DetectEntry<DetectWithSize>(data, 1, 32034, name, ".PI1"), 7);
    EXPECT_EQ(g_seen.available, 1u);
    EXPECT_EQ(g_seen.fileSize, 32034u);
    EXPECT_EQ(g_seen.extension, ".PI1");
    EXPECT_TRUE(g_seen.outNull);
    EXPECT_EQ(DetectEntry<DetectWithoutSize>(data, 1, 32034, name, ".IMG"), 8);
    EXPECT_EQ(g_seen.extension, ".IMG");
    EXPECT_TRUE(g_seen.outNull);
    EXPECT_EQ(DetectEntry<DetectDataOnly>(data, 1, 32034, name, ".PNG"), 9);
    EXPECT_EQ(g_seen.available, 1u);
}

TEST(ProvideImgClassTest, FillsTheRecordAndTheCreateFunction)
{
    ImgClassInfo info;
    EXPECT_EQ(ProvideImgClass<FakeImg<kAAA>>(&info, {.displayName = "AAA", .className = "ImgAAA",
                                                      .mimeType = "image/x-aaa"}),
              &info);
    EXPECT_STREQ(info.displayName, "AAA");
    EXPECT_STREQ(info.mimeType, "image/x-aaa");
    ASSERT_NE(info.create, nullptr);
    const std::unique_ptr<Img> image = info.create();
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->typeName, "AAA");
}

}  // namespace
