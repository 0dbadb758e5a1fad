/*
 * Drives the viewer through a fake host that records titles, status parts, timers, dialogs and
 * error boxes, so that whole user actions are checked without a window. The fixture writes
 * pictures into a temporary folder, opens them and compares the viewer's state with what the host
 * was told. File dialogs take their answers from a queue filled beforehand; with no answer waiting
 * they count as cancelled. Painting has two steps, PreparePaint for the plan and the bitmap's
 * colours and FinishPaint for the scroll bars, so tests of bars run both before they scroll.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>

#include "FakeViewerHost.h"
#include "PictureFixtures.h"
#include "app/CycleAnimation.h"
#include "app/ViewerText.h"
#include "core/Atari.h"
#include "core/ImgClasses.h"
#include "depack/Depack.h"
#include "support/AniWriter.h"
#include "support/ApngReader.h"
#include "support/GifReader.h"
#include "support/TestSupport.h"

#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
// Allocations made while this object lives are not reported as leaks. It is needed around a fault,
// which leaves the running functions without their destructors. The scope must be kept small, as
// real leaks inside it go unreported too.
struct LeakCheckPause {
    LeakCheckPause() { __lsan_disable(); }
    ~LeakCheckPause() { __lsan_enable(); }
};
#else
// Without the leak checker the same name does nothing, so the test that uses it needs no
// conditional code.
struct LeakCheckPause {};
#endif

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// Gives each test its own folder, host and viewer, so settings such as the zoom or the animation
// switch do not carry over from one test to another.
class ViewerTest : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::InitClassesOnce();
        // The sizes of 16 are the scroll bars' thickness, on which the later paint numbers rest: a
        // client 320 wide leaves 304 beside a vertical bar. The 3 is the number of lines that a
        // wheel notch scrolls.
        viewer.OnMainWindowCreated(16, 16, 3);
    }
    std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const auto path = dir / name;
        WriteFile(path, bytes);
        return path;
    }
    // Has no colour ranges, so it opens as a non-animated picture. Calling it again with the same
    // name writes the same file anew, which tests use to open a picture a second time.
    std::filesystem::path StillPicture(const std::string& name = "pic.pi1")
    {
        return Write(name, MakeDegasPicture(0, DistinctPalette()));
    }
    std::filesystem::path AnimatedPicture(const std::string& name = "anim.pi1")
    {
        // One range over the colours 1 to 4. Its four colours give four palettes before the cycle
        // repeats, and the 10 is the value from which the timer period is worked out.
        const std::vector<DegasAnimation> ranges = {{1, 4, 2, 10}};
        return Write(name, MakeDegasPicture(0, DistinctPalette(), &ranges));
    }
    const ViewerState& s() const { return viewer.state(); }
    // The colour shown at picture pixel (x, y), top line first.
    uint32_t Shown(uint32_t x, uint32_t y) const
    {
        // Needs an open picture, as the bitmap pointer is null otherwise. The pixels are those of
        // the last paint: after a tick, PreparePaint must run before the new colours can be read
        // here.
        const DisplayBitmap& b = *s().displayBitmap;
        return b.pixels()[y * b.width() + x] & 0xFFFFFF;
    }
    // The common end state after closing a picture, a failed open and a failed save: nothing
    // shown, texts cleared, commands disabled and no timer left running.
    void ExpectEmptyViewer() const
    {
        EXPECT_FALSE(viewer.shown());
        EXPECT_EQ(host.title, "Quorrel");
        for (const std::string& part : host.status)
            EXPECT_EQ(part, "");
        EXPECT_FALSE(host.commands.enabled(kCmdCloseDisplay));
        EXPECT_FALSE(host.commands.enabled(kCmdSaveAs));
        EXPECT_FALSE(host.commands.toolbarEnabled);
        EXPECT_TRUE(host.runningTimers.empty());
        // A text left waiting here would be shown in place of the next error's own text, so it has
        // to be cleared together with its file name.
        EXPECT_TRUE(s().pendingError.empty());
        EXPECT_TRUE(s().errorFileName.empty());
    }

    // Members are destroyed in reverse order: the viewer goes first, while the host it was given
    // still exists, and the folder goes last. Moving the viewer above the host would break this.
    TempDir dir;
    FakeViewerHost host;
    Viewer viewer{host};
};

TEST_F(ViewerTest, StillIndexedPictureFillsStatusTitleAndCommands)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1) << (host.errorBoxes.empty() ? "" : host.errorBoxes[0]);
    EXPECT_TRUE(viewer.shown());
    EXPECT_EQ(host.title, "Quorrel - pic.pi1");
    EXPECT_EQ(host.status[0], "320 x 200 x 16");
    // A DEGAS file is a resolution word of 2 bytes, 16 palette words of 2 bytes and a screen of
    // 32000 bytes: 2 + 32 + 32000 = 32034.
    EXPECT_EQ(host.status[1], "32,034 bytes");
    EXPECT_EQ(host.status[2], "Non-animated");
    EXPECT_EQ(host.status[3], "1 : 1 aspect ratio");
    EXPECT_EQ(s().statusTexts[0], host.status[0]);
    // The count tells the kinds of picture apart: 1 for a still indexed picture, more for a
    // cycling one (4 for the range 1 to 4) and 0 for a picture without a palette.
    EXPECT_EQ(s().cycling.numberOfPalettes, 1u);
    EXPECT_EQ(s().zoom, 100u);
    EXPECT_TRUE(host.commands.enabled(kCmdCloseDisplay));
    EXPECT_TRUE(host.commands.toolbarEnabled);
    EXPECT_FALSE(host.commands.enabled(kCmdAnimations));
    EXPECT_TRUE(host.runningTimers.empty());
    EXPECT_TRUE(s().displayBitmap->indexed());
    EXPECT_EQ(s().fullPath, std::filesystem::absolute(dir / "pic.pi1"));
    // Colour 0 on the left edge is black, the last group shows colour 15 (white).
    EXPECT_EQ(Shown(0, 0), 0x000000u);
    EXPECT_EQ(Shown(319, 199), 0xFFFFFFu);
}

// A Falcon True Color picture (384 x 240 RGB 5-6-5 words) whose pixel i has word f(i).
std::vector<uint8_t> FalconPicture(uint16_t (*word)(uint32_t))
{
    // The file is nothing but pixel words, without a header: 384 x 240 x 2 bytes = 184,320, the
    // size that the status bar shows.
    std::vector<uint8_t> v;
    for (uint32_t i = 0; i < 384 * 240; ++i)
        testsupport::AppendU16(v, word(i));
    return v;
}

TEST_F(ViewerTest, TrueColourPictureWithManyColoursIsShownAs24Bit)
{
    // The picture has 92,160 pixels, more than the 65,536 values of a word, so counting upwards
    // uses each value at least once. That is far beyond a 256-entry palette, so the picture has to
    // stay in 24 bits.
    ASSERT_EQ(viewer.OpenPicture(Write("many.ftc", FalconPicture([](uint32_t i) { return uint16_t(i); }))), 1)
        << host.errorBoxes[0];
    EXPECT_FALSE(s().displayBitmap->indexed());
    EXPECT_EQ(s().cycling.numberOfPalettes, 0u);
    EXPECT_EQ(host.status[0], "384 x 240 x 65,536");
    EXPECT_EQ(host.status[1], "184,320 bytes");
    EXPECT_EQ(host.status[2], "Non-animated");
    EXPECT_EQ(host.title, "Quorrel - many.ftc");
    EXPECT_FALSE(host.commands.enabled(kCmdAnimations));
    // Word 0xF800 (pixel 0xF800 of the top line order) is pure red.
    const uint32_t i = 0xF800;
    EXPECT_EQ(Shown(i % 384, i / 384), 0xFF0000u);
}

TEST_F(ViewerTest, TrueColourPictureWithFewColoursBecomesIndexed)
{
    // The left half is pure blue (0x001F) and the right half white (0xFFFF). Two colours fit a
    // palette, so the viewer converts the picture to indexes.
    ASSERT_EQ(viewer.OpenPicture(Write("few.ftc", FalconPicture([](uint32_t i) {
                  return uint16_t((i % 384) < 192 ? 0x001F : 0xFFFF);
              }))),
              1);
    EXPECT_TRUE(s().displayBitmap->indexed());
    EXPECT_EQ(s().cycling.numberOfPalettes, 1u);
    EXPECT_EQ(host.status[0], "384 x 240 x 2");
    // After the conversion the description no longer offers RGB pixels, so code that uses it must
    // look at the indexed pixels and the palette instead.
    EXPECT_EQ(s().picture.desc.rgbPixels, nullptr);
    EXPECT_EQ(Shown(0, 0), 0x0000FFu);
    EXPECT_EQ(Shown(383, 239), 0xFFFFFFu);
}

TEST_F(ViewerTest, AnimatedPictureRunsItsTimerAndTicksChangeOnlyTheColours)
{
    ASSERT_EQ(viewer.OpenPicture(AnimatedPicture()), 1);
    EXPECT_EQ(host.status[2], "Animated");
    EXPECT_EQ(s().cycling.numberOfPalettes, 4u);
    ASSERT_EQ(host.runningTimers.size(), 1u);
    EXPECT_EQ(host.runningTimers.begin()->second, 29092007u);
    // The 10 of the colour range gives (12803 - 1000) / 6 = 1967 after integer division.
    EXPECT_EQ(host.timerPeriods[29092007u], uint32_t((12803 - 100 * 10) / 6));
    EXPECT_TRUE(host.commands.enabled(kCmdAnimations));

    // A copy taken before the first tick, since cycling must move colours in the table and leave
    // the pixel indexes as they are.
    const std::vector<uint8_t> indices(s().displayBitmap->indices(), s().displayBitmap->indices() + 320 * 200);
    // The picture has sixteen vertical groups of 320 / 16 = 20 pixels, one for each colour. So x =
    // 20 shows colour 1, x = 40 colour 2 and x = 80 colour 4.
    const uint32_t colour1 = Shown(20, 0), colour4 = Shown(80, 0);
    viewer.TimerTick(29092007u);
    EXPECT_TRUE(s().colourTableDirty);
    viewer.PreparePaint(664, 400);  // the paint loads the new colour table
    // Range 1..4 moves toward higher indexes: index 1 now shows what 4 showed.
    EXPECT_EQ(Shown(20, 0), colour4);
    // One step of the rotation: colour 1 has moved on to index 2, while colour 4 wrapped round to
    // index 1.
    EXPECT_EQ(Shown(40, 0), colour1);
    EXPECT_TRUE(std::equal(indices.begin(), indices.end(), s().displayBitmap->indices()));
    // The picture's palette is untouched.
    EXPECT_EQ(s().picture.desc.palette[1] & 0xFFFFFF, colour1);
    // A tick of another timer changes nothing but still asks for a repaint.
    const int before = host.invalidations;
    viewer.TimerTick(1);
    EXPECT_GT(host.invalidations, before);

    // Off: timers stop, colours return, status says stopped.
    viewer.ExecuteCommand(kCmdAnimations);
    EXPECT_FALSE(s().animationsOn);
    EXPECT_TRUE(host.runningTimers.empty());
    EXPECT_EQ(host.status[2], "Animated (stopped)");
    // Stopping restores the table, but the bitmap gets the restored colours at the next paint, so
    // one is needed before looking at a pixel.
    viewer.PreparePaint(664, 400);
    EXPECT_EQ(Shown(20, 0), colour1);
    EXPECT_FALSE(host.commands.at(kCmdAnimations).checked);
    // On again: from the starting colours.
    viewer.ExecuteCommand(kCmdAnimations);
    EXPECT_EQ(host.runningTimers.size(), 1u);
    EXPECT_EQ(host.status[2], "Animated");
}

TEST_F(ViewerTest, AnimationsOffSurvivesOpeningAnotherPicture)
{
    ASSERT_EQ(viewer.OpenPicture(AnimatedPicture()), 1);
    // The switch belongs to the viewer and not to the picture: the second picture is recognised as
    // animated, yet starts stopped and without a timer.
    viewer.ExecuteCommand(kCmdAnimations);
    ASSERT_EQ(viewer.OpenPicture(AnimatedPicture("second.pi1")), 1);
    EXPECT_TRUE(host.runningTimers.empty());
    EXPECT_EQ(host.status[2], "Animated (stopped)");
    const InfoInputs in = viewer.InformationInputs();
    // The 4 counts the palettes of the cycle, which come from a single colour range.
    EXPECT_EQ(ImageInformationFields(in)[9], "4  (animated; 1 colour range; stopped)");
}

TEST_F(ViewerTest, OpeningASecondPictureStopsTheFirstPicturesTimers)
{
    ASSERT_EQ(viewer.OpenPicture(AnimatedPicture()), 1);
    ASSERT_EQ(host.runningTimers.size(), 1u);
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    EXPECT_TRUE(host.runningTimers.empty());
    // An id of 0 marks a slot without a timer. Were the old id kept, the slot would seem in use
    // although its timer has been stopped.
    EXPECT_EQ(s().cycling.timerSlots[0].timerId, 0u);
    EXPECT_EQ(host.status[2], "Non-animated");
}

TEST_F(ViewerTest, UnknownFormatShowsThePassedNameAndLeavesAnEmptyViewer)
{
    // A good picture is opened first, so that the failure has something to clear. An empty viewer
    // at the end then shows that the failed open closed the old picture too.
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    const auto junk = Write("junk.bin", std::vector<uint8_t>(100, 0x55));
    EXPECT_EQ(viewer.OpenPicture(junk), 0);
    ASSERT_EQ(host.errorBoxes.size(), 1u);
    // Error boxes with a file name have one layout: the name, three line ends, the reason and a
    // closing full stop.
    EXPECT_EQ(host.errorBoxes[0], junk.string() + "\n\n\nThis file has an unknown format.");
    ExpectEmptyViewer();
}

struct UnopenableCase {
    const char* name;
    // Makes the file in `dir` and returns its name, or "" when the case cannot run here.
    std::function<std::string(const std::filesystem::path& dir)> make;
    // The reason without its full stop, which the viewer adds when it builds the box.
    const char* text;
};

// ViewerTest is already a testing::Test, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base and make the class ambiguous.
class UnopenableTest : public ViewerTest, public testing::WithParamInterface<UnopenableCase> {};

// The box names the file and the system's reason; nothing blocks (a named
// pipe with no writer would wait forever in a plain open).
TEST_P(UnopenableTest, ShowsTheNameAndTheSystemsReason)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    const std::string name = GetParam().make(dir.path());
    if (name.empty())
        GTEST_SKIP() << "running as root, and no file here refuses root";
    // Joining an absolute name to a folder yields that name alone, so the path under /sys used for
    // root passes through unchanged.
    const auto path = dir / name;
    EXPECT_EQ(viewer.OpenPicture(path), 0);
    ASSERT_EQ(host.errorBoxes.size(), 1u);
    EXPECT_EQ(host.errorBoxes[0], path.string() + "\n\n\n" + GetParam().text + ".");
    ExpectEmptyViewer();
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, UnopenableTest,
    testing::Values(
        UnopenableCase{"Missing", [](const auto&) { return std::string("nothing-here.pi1"); },
                       "No such file or directory"},
        UnopenableCase{"LinkLoop",
                       [](const auto& d) {
                           // Each link names the other, relative to the folder they share, so
                           // following them never reaches a file.
                           std::filesystem::create_symlink("b.pi1", d / "a.pi1");
                           std::filesystem::create_symlink("a.pi1", d / "b.pi1");
                           return std::string("a.pi1");
                       },
                       "Too many levels of symbolic links"},
        UnopenableCase{"NamedPipe",
                       [](const auto& d) {
                           // This has to be EXPECT: a failing ASSERT returns without a value,
                           // which does not compile in a function that returns a string.
                           EXPECT_EQ(mkfifo((d / "pipe.pi1").c_str(), 0644), 0);
                           return std::string("pipe.pi1");
                       },
                       "Not a regular file (named pipe)"},
        UnopenableCase{"Directory",
                       [](const auto& d) {
                           std::filesystem::create_directory(d / "folder.pi1");
                           return std::string("folder.pi1");
                       },
                       "Not a regular file (directory)"},
        UnopenableCase{"NoPermission",
                       [](const auto& d) {
                           // Root reads every file with permission bits of none; a
                           // write-only attribute of the kernel refuses even root.
                           if (geteuid() == 0)
                               return std::filesystem::exists("/sys/bus/pci/rescan") ? std::string("/sys/bus/pci/rescan")
                                                                                     : std::string();
                           // The file has the full size of a DEGAS picture, so the missing
                           // permission is what refuses it and not its length.
                           WriteFile(d / "locked.pi1", std::vector<uint8_t>(32034, 0));
                           std::filesystem::permissions(d / "locked.pi1", std::filesystem::perms::none);
                           return std::string("locked.pi1");
                       },
                       "Permission denied"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ViewerTest, ErrorBoxPrefersAWaitingText)
{
    // A waiting text takes the place of the one passed to ShowError, whose format and argument are
    // then unused. The waiting file name supplies the first line of the box.
    viewer.state().pendingError = "Could not open file";
    viewer.state().errorFileName = "a.pi1";
    viewer.ShowError("Read failed: %s", "other");
    ASSERT_EQ(host.errorBoxes.size(), 1u);
    EXPECT_EQ(host.errorBoxes[0], "a.pi1\n\n\nCould not open file.");
    // ShowError also closes the progress window, even though no save was running here.
    EXPECT_EQ(host.progressClosed, 1);
    // The first box used up the waiting text, so this call shows its own. With no file name
    // waiting, the box starts with the message itself.
    viewer.ShowError("Read failed: %s", "Not a valid PI1 file");
    EXPECT_EQ(host.errorBoxes[1], "Read failed: Not a valid PI1 file.");
    ExpectEmptyViewer();
}

TEST_F(ViewerTest, CommandLinePictureOpensOnceAtTheFirstActivation)
{
    // The blank in the name checks that an argument is taken whole and not split again.
    const auto path = StillPicture("cmd line.pi1");
    viewer.SetCommandLine({"quorrel", path.string()});
    viewer.OpenCommandLinePicture();
    EXPECT_TRUE(viewer.shown());
    viewer.ExecuteCommand(kCmdCloseDisplay);
    // The second activation must not bring back a picture the user has closed, so the path is used
    // up by the first one.
    viewer.OpenCommandLinePicture();
    EXPECT_FALSE(viewer.shown());

    viewer.SetCommandLine({"quorrel"});
    viewer.OpenCommandLinePicture();
    EXPECT_FALSE(viewer.shown());
    EXPECT_TRUE(host.errorBoxes.empty());
}

TEST_F(ViewerTest, DropOpensTheFirstFileOnly)
{
    const auto first = StillPicture("first.pi1");
    const auto second = AnimatedPicture("second.pi1");
    // The files are of different kinds, but only the first is opened; the second is neither shown
    // nor queued for later.
    viewer.OpenDroppedFiles({first, second});
    EXPECT_EQ(host.title, "Quorrel - first.pi1");
}

TEST_F(ViewerTest, TheHostForgetsTheDisplayBitmapBeforeItIsFreed)
{
    int aliveWhenTold = 0;
    // The host may still draw from the bitmap, so it has to be told while the bitmap exists. The
    // hook therefore counts the calls that find the pointer still set.
    host.onForget = [&] { aliveWhenTold += viewer.state().displayBitmap != nullptr; };
    ASSERT_EQ(viewer.OpenPicture(StillPicture("a.pi1")), 1);
    // The first open had no bitmap to give up, so the host is not told anything.
    EXPECT_EQ(host.forgets, 0);
    ASSERT_EQ(viewer.OpenPicture(StillPicture("b.pi1")), 1);  // replaces it
    EXPECT_EQ(host.forgets, 1);
    viewer.ExecuteCommand(kCmdCloseDisplay);
    EXPECT_EQ(host.forgets, 2);
    ASSERT_EQ(viewer.OpenPicture(StillPicture("c.pi1")), 1);
    EXPECT_EQ(viewer.OpenPicture(Write("junk.dat", std::vector<uint8_t>(64, 0x42))), 0);  // a failed open
    EXPECT_EQ(host.forgets, 3);
    // All three ways of losing a bitmap, namely replacing, closing and a failed open, told the
    // host before freeing it.
    EXPECT_EQ(aliveWhenTold, 3);
}

TEST_F(ViewerTest, DropsDuringAnOpenOrASaveWaitUntilItHasEnded)
{
    const auto first = StillPicture("first.pi1");
    const auto dropped = AnimatedPicture("dropped.pi1");
    ASSERT_EQ(viewer.OpenPicture(first), 1);

    // While the worker writes, the picture stays; the drop opens afterwards.
    std::string titleDuringSave;
    // Runs while the save is under way. Opening the dropped file at once would free the picture
    // that is being written, so the drop is kept back; the title taken right after it still names
    // the first picture.
    host.duringProgress = [&] {
        viewer.OpenDroppedFiles({dropped});
        titleDuringSave = host.title;
    };
    host.dialogAnswers.push_back(FileDialogResult{dir / "out.png", 0});
    viewer.ExecuteCommand(kCmdSaveAs);
    EXPECT_EQ(titleDuringSave, "Quorrel - first.pi1");
    // The waiting drop was opened before the save command returned, so there is nothing further to
    // call for it.
    EXPECT_EQ(host.title, "Quorrel - dropped.pi1");
    EXPECT_TRUE(std::filesystem::exists(dir / "out.png"));

    EXPECT_TRUE(host.errorBoxes.empty());
}

TEST_F(ViewerTest, SmallestPngOptionIsOffAndStaysChosenForLaterSaves)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    EXPECT_FALSE(host.commands.at(kCmdSmallestPng).checked);
    host.dialogAnswers.push_back(FileDialogResult{dir / "default.png", 0});
    viewer.ExecuteCommand(kCmdSaveAs);
    viewer.ExecuteCommand(kCmdSmallestPng);
    EXPECT_TRUE(host.commands.at(kCmdSmallestPng).checked);
    // Still chosen after another picture is opened.
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    EXPECT_TRUE(host.commands.at(kCmdSmallestPng).checked);
    host.dialogAnswers.push_back(FileDialogResult{dir / "small.png", 0});
    viewer.ExecuteCommand(kCmdSaveAs);
    EXPECT_TRUE(host.errorBoxes.empty());
    const auto a = testsupport::ReadPngRgb(dir / "default.png"), b = testsupport::ReadPngRgb(dir / "small.png");
    ASSERT_TRUE(a && b);
    // The option may change how the file is compressed, but never a pixel.
    EXPECT_EQ(testsupport::FirstDifference(*a, *b), -1);
    // Equal sizes are allowed, because the extra effort need not gain anything on a given picture.
    EXPECT_LE(std::filesystem::file_size(dir / "small.png"), std::filesystem::file_size(dir / "default.png"));
}

TEST_F(ViewerTest, OpenCommandUsesTheDialogAndRemembersTheFilter)
{
    // The second value is the row of the filter list chosen in the dialog. Row 7 is the DEGAS row,
    // and the viewer has to offer it again next time.
    host.dialogAnswers.push_back(FileDialogResult{StillPicture(), 7});
    viewer.ExecuteCommand(kCmdOpenFile);
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].title, "Open picture file");
    EXPECT_EQ(host.dialogs[0].filterIndex, 0u);
    EXPECT_EQ(host.dialogs[0].filters.size(), 37u);
    EXPECT_EQ(host.dialogs[0].filters[7].text, "DEGAS (*.pc1, *.pc2, *.pc3, *.pi1, *.pi2, *.pi3)");
    EXPECT_TRUE(viewer.shown());
    // No answer is queued, so the dialog is cancelled. The shown picture stays and the remembered
    // row is not reset.
    viewer.ExecuteCommand(kCmdOpenFile);  // cancelled
    EXPECT_EQ(host.dialogs[1].filterIndex, 7u);
    EXPECT_TRUE(viewer.shown());
}

TEST_F(ViewerTest, DialogsStartInThePicturesFolderAndTheOneLastUsed)
{
    std::filesystem::create_directory(dir / "sub");
    const auto inSub = Write("sub/in sub.pi1", MakeDegasPicture(0, DistinctPalette()));
    viewer.ExecuteCommand(kCmdOpenFile);  // nothing chosen yet, nothing shown
    EXPECT_TRUE(host.dialogs[0].directory.empty());

    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    host.dialogAnswers.push_back(FileDialogResult{inSub, 0});
    viewer.ExecuteCommand(kCmdOpenFile);  // before any choice: the shown picture's folder
    EXPECT_EQ(host.dialogs[1].directory, dir.path());
    // Opens a picture outside the dialog, so that the shown picture's folder and the one last
    // chosen differ and the next dialog tells which of them wins.
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    viewer.ExecuteCommand(kCmdOpenFile);  // the folder chosen last time
    EXPECT_EQ(host.dialogs[2].directory, dir / "sub");

    // Save as: the shown picture's folder, whatever the Open dialog used.
    viewer.ExecuteCommand(kCmdSaveAs);
    EXPECT_TRUE(host.dialogs[3].save);
    EXPECT_EQ(host.dialogs[3].directory, dir.path());
    // The extension is left off, since the saved file will have a different format.
    EXPECT_EQ(host.dialogs[3].proposedName, "pic");
}

TEST_F(ViewerTest, AllSupportedFormatsListsEveryClassOfTheTable)
{
    const std::vector<FileFilter> filters = OpenFileFilters();
    ASSERT_EQ(filters[0].text, "All supported formats");
    // With a semicolon at both ends every pattern is enclosed by separators. A search for ";*.x;"
    // then matches whole patterns and never a part of a longer one.
    const std::string all = ";" + filters[0].patterns + ";";
    EXPECT_NE(all.find(";*.ca1;*.ca2;*.ca3;"), std::string::npos) << all;
    const ImgClassTable& table = GetImgClassTable();
    ASSERT_GT(table.count, 10u);
    for (uint32_t i = 0; i < table.count; ++i) {
        std::string list = table.entries[i].filePattern;
        for (size_t at = 0; at <= list.size();) {
            // The last pattern has no separator after it: find then returns npos, which min turns
            // into the length of the list.
            const size_t end = std::min(list.find(';', at), list.size());
            const std::string pattern = list.substr(at, end - at);
            // The PNG class writes the viewer's output and reads nothing.
            if (pattern == "*.png")
                EXPECT_EQ(all.find(";*.png;"), std::string::npos);
            else
                EXPECT_NE(all.find(";" + pattern + ";"), std::string::npos) << pattern;
            at = end + 1;
        }
    }
    // Sorted, each pattern once.
    std::vector<std::string> parts;
    // Starts behind the leading semicolon. Each pattern is followed by one, so find succeeds every
    // time and the loop ends exactly at the end of the text.
    for (size_t at = 1; at < all.size();) {
        const size_t end = all.find(';', at);
        parts.push_back(all.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_TRUE(std::is_sorted(parts.begin(), parts.end()));
    // In a sorted list equal patterns are neighbours, so comparing adjacent ones is enough to find
    // a duplicate.
    EXPECT_EQ(std::adjacent_find(parts.begin(), parts.end()), parts.end());
    EXPECT_EQ(filters.back().text, "All files (*.*)");
}

TEST_F(ViewerTest, BrowsingSkipsFilesThatDoNotOpenWithoutAnErrorBox)
{
    const auto a = StillPicture("a.pi1");
    Write("b.txt", std::vector<uint8_t>(100, 'b'));
    Write("c.pi1", std::vector<uint8_t>(40, 0));  // a DEGAS name, too short
    ASSERT_EQ(viewer.OpenPicture(a), 1);
    // The picture saved as PNG beside it: recognised, but the PNG class reads nothing.
    host.dialogAnswers.push_back(FileDialogResult{dir / "a.png", 0});
    viewer.ExecuteCommand(kCmdSaveAs);
    ASSERT_TRUE(std::filesystem::exists(dir / "a.png"));
    const auto d = AnimatedPicture("d.pi1");
    viewer.state().saveUnpacked = true;  // the probe of each file asks nothing

    // The save above has already used a dialog, so browsing is checked against this count and not
    // against zero.
    const size_t dialogs = host.dialogs.size();
    // From a.pi1 the step passes over a.png, b.txt and c.pi1, none of which opens, and lands on
    // d.pi1. A failed try on the way must neither show a box nor close the current picture.
    viewer.ExecuteCommand(kCmdNextInFolder);
    EXPECT_EQ(host.title, "Quorrel - d.pi1");
    EXPECT_EQ(host.status[2], "Animated");
    viewer.ExecuteCommand(kCmdNextInFolder);  // round to the start
    EXPECT_EQ(host.title, "Quorrel - a.pi1");
    viewer.ExecuteCommand(kCmdPreviousInFolder);
    EXPECT_EQ(host.title, "Quorrel - d.pi1");
    EXPECT_TRUE(host.errorBoxes.empty());
    EXPECT_EQ(host.dialogs.size(), dialogs);

    // The only picture left: the keys keep it.
    std::filesystem::remove(a);
    viewer.ExecuteCommand(kCmdNextInFolder);
    EXPECT_EQ(host.title, "Quorrel - d.pi1");
    EXPECT_TRUE(viewer.shown());

    // Without a picture the commands are disabled and do nothing.
    viewer.ExecuteCommand(kCmdCloseDisplay);
    for (int c : {kCmdNextInFolder, kCmdPreviousInFolder, kCmdCopyPicture})
        EXPECT_FALSE(host.commands.enabled(c)) << c;
    // The key counts as handled although its command is disabled, so the caller does not pass it
    // on as ordinary input.
    EXPECT_TRUE(viewer.HandleAccelerator(KeyStroke{0, kVkSpace}));
    EXPECT_FALSE(viewer.shown());
    EXPECT_TRUE(host.errorBoxes.empty());
}

TEST_F(ViewerTest, CopyGivesThePixelsInTheColoursOfTheMoment)
{
    ASSERT_EQ(viewer.OpenPicture(AnimatedPicture()), 1);
    const uint32_t start = Shown(30, 0);  // pixels 20..39: colour 1, in the range 1..4
    // There is no paint after this tick, so the bitmap still has the old colours. The copy has to
    // take them from the current table, or it would lag behind the animation.
    viewer.TimerTick(host.runningTimers.begin()->second);
    ASSERT_TRUE(s().colourTableDirty);
    viewer.ExecuteCommand(kCmdCopyPicture);
    ASSERT_EQ(host.clipboard.size(), 1u);
    const std::vector<uint32_t>& copy = host.clipboard[0];
    ASSERT_EQ(copy.size(), 320u * 200u);
    EXPECT_NE(copy[30] & 0xFFFFFF, start);
    EXPECT_EQ(copy[30] & 0xFFFFFF, s().colourTable[1] & 0xFFFFFF);
    viewer.ExecuteCommand(kCmdCloseDisplay);
    viewer.ExecuteCommand(kCmdCopyPicture);
    // Still the one copy from before: without a picture the command leaves the clipboard alone.
    EXPECT_EQ(host.clipboard.size(), 1u);
}

TEST_F(ViewerTest, ZoomCommandsAndTheirLimits)
{
    viewer.ExecuteCommand(kCmdZoomIn);  // no picture: nothing
    // The zoom is 0 until a picture or a zoom command sets it, so code that divides by it needs a
    // picture first.
    EXPECT_EQ(s().zoom, 0u);
    viewer.ExecuteCommand(kCmdZoom200);  // default zoom works without a picture
    EXPECT_EQ(s().zoom, 200u);
    // Choosing a fixed zoom also makes it the default for pictures opened later, which is why the
    // next one starts at 200.
    EXPECT_EQ(s().defaultZoom, 200u);
    EXPECT_TRUE(host.commands.at(kCmdZoom200).checked);

    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    EXPECT_EQ(s().zoom, 200u);
    // The zoomed size is added to the status text when the zoom is not 100; back at 100 the plain
    // size returns.
    EXPECT_EQ(host.status[0], "320 x 200 x 16  (zoomed to 640 x 400)");
    viewer.ExecuteCommand(kCmdZoomIn);
    EXPECT_EQ(s().zoom, 400u);
    // The steps are 50, 100, 200 and 400. At either end the command for going further has no
    // effect, even when it is executed directly.
    EXPECT_FALSE(host.commands.enabled(kCmdZoomIn));
    viewer.ExecuteCommand(kCmdZoomIn);
    EXPECT_EQ(s().zoom, 400u);
    viewer.ExecuteCommand(kCmdZoom50);
    EXPECT_EQ(s().zoom, 50u);
    EXPECT_EQ(host.status[0], "320 x 200 x 16  (zoomed to 160 x 100)");
    viewer.ExecuteCommand(kCmdZoomOut);
    EXPECT_EQ(s().zoom, 50u);
    viewer.ExecuteCommand(kCmdZoomIn);
    EXPECT_EQ(s().zoom, 100u);
    EXPECT_EQ(host.status[0], "320 x 200 x 16");
}

TEST_F(ViewerTest, AcceleratorOfADisabledCommandDoesNothing)
{
    // The lower-case s is known as the key of Save as, so it counts as handled, yet nothing
    // happens without a picture. The capital S belongs to no command and is left to the caller.
    EXPECT_TRUE(viewer.HandleAccelerator({U's', 0}));
    EXPECT_TRUE(host.dialogs.empty());
    EXPECT_FALSE(viewer.HandleAccelerator({U'S', 0}));
    EXPECT_TRUE(viewer.HandleAccelerator({U'a', 0}));
    EXPECT_EQ(host.aboutShown, 1);
    EXPECT_TRUE(viewer.HandleAccelerator({0, kVkEscape}));
    EXPECT_EQ(host.closeRequests, 1);
}

// ---- painting and scroll bars ----

TEST_F(ViewerTest, NoPictureNeedsNoBars)
{
    const PaintPlan plan = viewer.PreparePaint(600, 400);
    EXPECT_FALSE(plan.picture);
    viewer.FinishPaint(plan);
    EXPECT_FALSE(host.hVisible || host.vVisible);
}

TEST_F(ViewerTest, SmallPictureIsCentredWithBandsAround)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    // The odd client size shows the rounding: (641 - 320) / 2 gives 160 on the left, and the spare
    // pixel goes to the right band, 480 to 641. Vertically (401 - 200) / 2 gives 100, with 101
    // lines below.
    const PaintPlan plan = viewer.PreparePaint(641, 401);
    EXPECT_EQ(plan.need, 0u);
    EXPECT_EQ(plan.x, 160);
    EXPECT_EQ(plan.y, 100);
    EXPECT_EQ(plan.dw, 320);
    EXPECT_EQ(plan.dh, 200);
    // The upper and lower bands take the full width and the side bands only the picture's lines.
    // Together they cover the rest of the client without overlapping, so no pixel is painted
    // twice.
    ASSERT_EQ(plan.bandCount, 4);
    EXPECT_EQ(plan.bands[0], (PixelRect{0, 0, 641, 100}));
    EXPECT_EQ(plan.bands[1], (PixelRect{0, 300, 641, 401}));
    EXPECT_EQ(plan.bands[2], (PixelRect{0, 100, 160, 300}));
    EXPECT_EQ(plan.bands[3], (PixelRect{480, 100, 641, 300}));
    viewer.FinishPaint(plan);
    EXPECT_FALSE(host.hVisible || host.vVisible);
}

TEST_F(ViewerTest, ExactWidthNeedsNoBarUntilTheVerticalBarTakesItsRoom)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    PaintPlan plan = viewer.PreparePaint(320, 200);
    EXPECT_EQ(plan.need, 0u);
    EXPECT_EQ(plan.bandCount, 0);
    // One line too few brings both bars: 200 lines do not fit in 199, the vertical bar leaves 320
    // - 16 = 304 columns, which is too narrow for 320, and the horizontal bar then leaves 199 - 16
    // = 183 lines.
    plan = viewer.PreparePaint(320, 199);
    EXPECT_EQ(plan.need, kNeedHorizontal | kNeedVertical);
    EXPECT_EQ(plan.aw, 304);
    EXPECT_EQ(plan.ah, 183);
    viewer.FinishPaint(plan);
    EXPECT_TRUE(host.hVisible && host.vVisible);
    // The range ends at the last pixel, 320 - 1, and the page is the visible part. The highest
    // position is then 319 - 304 + 1 = 16, just what the bar covers.
    EXPECT_EQ(s().hScroll.max, 319);
    EXPECT_EQ(s().hScroll.page, 304);
    EXPECT_EQ(s().vScroll.max, 199);
    EXPECT_EQ(s().vScroll.page, 183);
    // With the bars shown, the client is smaller; the same need comes out.
    EXPECT_EQ(viewer.PreparePaint(304, 183).need, kNeedHorizontal | kNeedVertical);
}

TEST_F(ViewerTest, ScrollingZoomingAndTheBarLimits)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    viewer.ExecuteCommand(kCmdZoom200);
    viewer.ExecuteCommand(kCmdZoomIn);  // 400: 1280 x 800 screen pixels
    // Scrolling works on the ranges that FinishPaint sets, so a paint has to come before the
    // scroll calls.
    viewer.FinishPaint(viewer.PreparePaint(500, 300));
    ASSERT_TRUE(s().hBarVisible && s().vBarVisible);
    EXPECT_EQ(s().hScroll.max, 1279);
    EXPECT_EQ(s().hScroll.page, 484);  // the vertical bar takes 16 pixels

    viewer.ScrollImage(ScrollBarId::Horizontal, kScrollLineDown);
    EXPECT_EQ(s().hScroll.pos, 1);
    viewer.ScrollImage(ScrollBarId::Horizontal, kScrollPageDown);
    // A page is the visible width: 1 + 484 = 485.
    EXPECT_EQ(s().hScroll.pos, 485);
    viewer.ScrollImage(ScrollBarId::Horizontal, kScrollBottom);
    // This is 796, the same as 1280 - 484: the last visible column is then the last one of the
    // picture.
    EXPECT_EQ(s().hScroll.pos, 1279 - 484 + 1);  // the bar keeps its position within max - page + 1
    viewer.ScrollImage(ScrollBarId::Horizontal, kScrollTop);
    EXPECT_EQ(s().hScroll.pos, 0);
    viewer.ScrollImage(ScrollBarId::Horizontal, kScrollThumbTrack, 400);
    EXPECT_EQ(s().hScroll.pos, 400);
    // The client area is now smaller by the bars.
    PaintPlan plan = viewer.PreparePaint(484, 284);
    EXPECT_EQ(plan.need, kNeedHorizontal | kNeedVertical);
    EXPECT_EQ(plan.sx, 100);  // 400 screen pixels at 400 %
    EXPECT_EQ(plan.sw, 121);  // 484 / 4
    EXPECT_EQ(plan.dw, 484);

    // Zooming out keeps the position in screen pixels; the smaller range limits it.
    viewer.ScrollImage(ScrollBarId::Horizontal, kScrollThumbTrack, 100);
    viewer.ExecuteCommand(kCmdZoomOut);  // 200: 640 x 400
    viewer.FinishPaint(viewer.PreparePaint(484, 284));
    EXPECT_EQ(s().hScroll.pos, 100);
    // At 200 % the highest position is 639 - 484 + 1 = 156, so a request for 400 has to end there.
    // Zooming in and out again must not bring back a larger value.
    viewer.ScrollImage(ScrollBarId::Horizontal, kScrollThumbTrack, 400);
    viewer.ExecuteCommand(kCmdZoomIn);
    viewer.ExecuteCommand(kCmdZoomOut);
    viewer.FinishPaint(viewer.PreparePaint(484, 284));
    EXPECT_EQ(s().hScroll.pos, 639 - 484 + 1);
    // The host's bar and the viewer's state are set separately, and if they differed the thumb
    // would not match the part of the picture drawn.
    EXPECT_EQ(host.h.pos, s().hScroll.pos);
    // At 50 % the picture is 160 x 100 and fits the client, so the bars go. The host is still told
    // the position, so that both sides agree when a bar returns.
    viewer.ExecuteCommand(kCmdZoom50);
    viewer.FinishPaint(viewer.PreparePaint(484, 284));
    EXPECT_FALSE(s().hBarVisible);
    EXPECT_EQ(host.h.pos, s().hScroll.pos);
}

TEST_F(ViewerTest, ThumbTrackBeyondSixteenBits)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    viewer.FinishPaint(viewer.PreparePaint(100, 100));
    ViewerState& st = viewer.state();
    // The range is set by hand because the picture is only 320 wide. The position 70000 does not
    // fit in 16 bits, where it would become 70000 - 65536 = 4464.
    st.hScroll.max = 200000;
    st.hScroll.page = 100;
    viewer.ScrollImage(ScrollBarId::Horizontal, kScrollThumbTrack, 70000);
    EXPECT_EQ(s().hScroll.pos, 70000);
}

TEST_F(ViewerTest, KeysScrollTheVisibleBar)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    // Without a bar to move, the key is reported as unhandled, so the caller may use it for
    // something else.
    EXPECT_FALSE(viewer.KeyDown(NavigationKey::Right, false));  // no bars
    viewer.FinishPaint(viewer.PreparePaint(200, 100));
    ASSERT_TRUE(s().hBarVisible && s().vBarVisible);
    EXPECT_TRUE(viewer.KeyDown(NavigationKey::Right, false));
    EXPECT_EQ(s().hScroll.pos, 1);
    EXPECT_TRUE(viewer.KeyDown(NavigationKey::End, true));
    // In a client 200 wide the page is 200 - 16 = 184, so the end is at 319 - 184 + 1 = 136.
    // Passing true goes to the end, while false moves by a single step or page.
    EXPECT_EQ(s().hScroll.pos, 319 - s().hScroll.page + 1);
    // From 136, a page of 184 would lead below zero.
    EXPECT_TRUE(viewer.KeyDown(NavigationKey::Home, false));  // page left, stopping at 0
    EXPECT_EQ(s().hScroll.pos, 0);
    EXPECT_TRUE(viewer.KeyDown(NavigationKey::Down, false));
    EXPECT_EQ(s().vScroll.pos, 1);
    EXPECT_TRUE(viewer.KeyDown(NavigationKey::PageDown, true));
    // The page here is 100 - 16 = 84 lines, which makes the last position 199 - 84 + 1 = 116.
    EXPECT_EQ(s().vScroll.pos, 199 - s().vScroll.page + 1);
}

TEST_F(ViewerTest, OneWheelNotchScrollsThreeLines)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    EXPECT_FALSE(viewer.MouseWheel(-120));  // no vertical bar yet
    viewer.FinishPaint(viewer.PreparePaint(400, 100));
    ASSERT_TRUE(s().vBarVisible);
    // A negative turn scrolls down. A notch of 120 at three lines a notch makes 40 for one line,
    // so -120 moves three.
    EXPECT_TRUE(viewer.MouseWheel(-120));
    EXPECT_EQ(s().vScroll.pos, 3);
    // The 60 is one line of 40 with 20 left over. The remainder is kept, so that small turns of a
    // finer wheel add up instead of getting lost.
    EXPECT_TRUE(viewer.MouseWheel(60));  // half a notch: one line and a remainder
    EXPECT_EQ(s().vScroll.pos, 2);
    EXPECT_EQ(s().wheelRemainder, 20);
    viewer.SetWheelScrollLines(0);
    // With zero lines a notch the wheel is not handled, although the vertical bar is visible.
    EXPECT_FALSE(viewer.MouseWheel(120));
}

TEST_F(ViewerTest, CloseResetsBarsAndTexts)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    viewer.FinishPaint(viewer.PreparePaint(100, 100));
    // Moves the bar off zero first, as the reset could not be seen otherwise.
    viewer.ScrollImage(ScrollBarId::Vertical, kScrollLineDown);
    viewer.ExecuteCommand(kCmdCloseDisplay);
    EXPECT_FALSE(host.hVisible || host.vVisible);
    EXPECT_EQ(s().vScroll.pos, 0);
    ExpectEmptyViewer();
}

// ---- palette commands ----

TEST_F(ViewerTest, SwapBlackAndWhiteTwiceRestores)
{
    std::array<uint16_t, 16> palette{};
    // In high resolution the first two entries are the colours of the picture: 0x777 is white, and
    // entry 1 stays 0, black.
    palette[0] = 0x777;
    ASSERT_EQ(viewer.OpenPicture(Write("hi.pi3", MakeDegasPicture(2, palette))), 1);
    ASSERT_EQ(s().picture.desc.resolutionType, 2);
    ASSERT_TRUE(host.commands.enabled(kCmdSwapBlackWhite));
    const uint32_t c0 = s().colourTable[0], c1 = s().colourTable[1];
    const uint32_t p0 = s().picture.desc.palette[0];
    ASSERT_NE(c0, c1);
    viewer.ExecuteCommand(kCmdSwapBlackWhite);
    EXPECT_EQ(s().colourTable[0], c1);
    EXPECT_EQ(s().colourTable[1], c0);
    // The swap goes into the picture's own palette as well as the shown table. Were only the table
    // changed, anything rebuilt from the palette would bring the old colours back.
    EXPECT_EQ(s().picture.desc.palette[1], p0);
    EXPECT_TRUE(s().colourTableDirty);
    viewer.ExecuteCommand(kCmdSwapBlackWhite);
    EXPECT_EQ(s().colourTable[0], c0);
    EXPECT_EQ(s().picture.desc.palette[0], p0);
}

TEST_F(ViewerTest, NextRawPaletteStepsThroughTheBuiltInPalettesAndWraps)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    // An index of -1 means that the picture has its own palette; the disabled command must not
    // replace it.
    viewer.ExecuteCommand(kCmdNextRawPalette);  // own palette: disabled
    EXPECT_EQ(s().picture.paletteState.rawPaletteIndex, -1);

    // Makes the DEGAS picture pass for one without a palette. Writing to the state directly does
    // not refresh the commands, so UpdateCommandState has to follow before the command can run.
    viewer.state().picture.paletteState.rawPaletteIndex = 0;
    viewer.UpdateCommandState();
    EXPECT_TRUE(host.commands.enabled(kCmdNextRawPalette));
    viewer.ExecuteCommand(kCmdNextRawPalette);
    EXPECT_EQ(s().picture.paletteState.rawPaletteIndex, 1);
    uint32_t expected[16];
    s().picture.image->DecodeAtariPalette(RawPalettes16[1], expected, 16);
    EXPECT_EQ(s().colourTable[3], expected[3] & 0xFFFFFF);
    EXPECT_TRUE(s().colourTableDirty);
    // The index counts from 0 and the text from 1, so index 1 reads as Palette 2.
    EXPECT_EQ(ImageInformationFields(viewer.InformationInputs())[10], "ImgPI1 -- Palette 2");
    // Eight more steps from index 1 go through 2 to 8 and then back to 0, as there are nine
    // palettes of 16 colours.
    for (int i = 0; i < 8; ++i)
        viewer.ExecuteCommand(kCmdNextRawPalette);
    EXPECT_EQ(s().picture.paletteState.rawPaletteIndex, 0);
}

// A real "Raw" picture, a bare 32000-byte screen, starts with the palette its
// extension picks; the command steps on from there and wraps.
TEST_F(ViewerTest, NextRawPaletteOnARealRawPicture)
{
    const auto corpus = testsupport::CorpusDir();
    if (corpus.empty())
        GTEST_SKIP() << "corpus not present";
    ASSERT_EQ(viewer.OpenPicture(corpus / "public/RAW/MAGICMTN.DOO"), 1)
        << (host.errorBoxes.empty() ? "" : host.errorBoxes[0]);
    // 8 is the last of the nine palettes, so the next press already has to wrap to 0.
    EXPECT_EQ(s().picture.paletteState.rawPaletteIndex, 8);
    EXPECT_TRUE(host.commands.enabled(kCmdNextRawPalette));
    EXPECT_EQ(ImageInformationFields(viewer.InformationInputs())[10], "ImgRAW -- Type 2b -- Palette 9");

    viewer.ExecuteCommand(kCmdNextRawPalette);
    EXPECT_EQ(s().picture.paletteState.rawPaletteIndex, 0);
    uint32_t expected[16];
    // The expected colours come from a fresh Img, so the comparison does not lean on what the
    // opened picture has stored. The mask drops the top byte, which the shown table does not
    // carry.
    Img reference;
    reference.DetectPaletteDepth(RawPalettes16[0], 16);
    reference.DecodeAtariPalette(RawPalettes16[0], expected, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(s().colourTable[i], expected[i] & 0xFFFFFF) << "entry " << i;
    EXPECT_EQ(ImageInformationFields(viewer.InformationInputs())[10], "ImgRAW -- Type 2b -- Palette 1");
}

// A bare screen is read in the guessed resolution; Next raw resolution reads
// it again in the next one, round the three, and other pictures have none.
TEST_F(ViewerTest, NextRawResolutionReadsABareScreenInEachResolution)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    // -1 means that there is no resolution to choose: a DEGAS file states its own, so the command
    // stays disabled.
    EXPECT_EQ(s().picture.paletteState.rawResolution, -1);
    EXPECT_FALSE(host.commands.enabled(kCmdNextRawResolution));

    // 32000 bytes is a screen without any header. Nothing in the file gives the resolution, so it
    // has to be guessed.
    std::vector<uint8_t> screen(32000);
    for (size_t i = 0; i < screen.size(); ++i)
        screen[i] = uint8_t(i * 7 / 3);
    const auto path = Write("screen.doo", screen);
    ASSERT_EQ(viewer.OpenPicture(path), 1) << (host.errorBoxes.empty() ? "" : host.errorBoxes[0]);
    const int32_t guessed = s().picture.paletteState.rawResolution;
    ASSERT_GE(guessed, 0);
    EXPECT_EQ(s().picture.desc.resolutionType, guessed);
    EXPECT_TRUE(host.commands.enabled(kCmdNextRawResolution));
    const uint32_t widths[3] = {320, 640, 640};
    // Three steps visit each resolution once and end at the guessed one: with a guess of 0 the
    // order is 1, 2, 0. The width has to follow each time, as the same bytes are decoded anew.
    for (int step = 1; step <= 3; ++step) {
        viewer.ExecuteCommand(kCmdNextRawResolution);
        const int32_t expected = (guessed + step) % 3;
        ASSERT_TRUE(viewer.shown()) << (host.errorBoxes.empty() ? "" : host.errorBoxes[0]);
        EXPECT_EQ(s().picture.desc.resolutionType, expected);
        EXPECT_EQ(s().picture.paletteState.rawResolution, expected);
        EXPECT_EQ(s().picture.desc.width, widths[expected]);
        EXPECT_EQ(s().fullPath.filename(), "screen.doo");
    }
    EXPECT_TRUE(host.errorBoxes.empty());
    // A new open guesses again.
    ASSERT_EQ(viewer.OpenPicture(path), 1);
    // The resolution chosen by hand belongs to the open picture and is not remembered for the
    // file.
    EXPECT_EQ(s().picture.paletteState.rawResolution, guessed);
}

// A real medium-resolution drawing of few colours that the guess takes for
// a low-resolution one: one press shows it in medium resolution.
TEST_F(ViewerTest, NextRawResolutionShowsMedresDooInMediumResolution)
{
    const auto corpus = testsupport::CorpusDir();
    if (corpus.empty() || !std::filesystem::exists(corpus / "public/RAW/MEDRES.DOO"))
        GTEST_SKIP() << "corpus not present";
    ASSERT_EQ(viewer.OpenPicture(corpus / "public/RAW/MEDRES.DOO"), 1)
        << (host.errorBoxes.empty() ? "" : host.errorBoxes[0]);
    EXPECT_EQ(s().picture.desc.resolutionType, 0);
    EXPECT_TRUE(host.commands.enabled(kCmdNextRawResolution));
    viewer.ExecuteCommand(kCmdNextRawResolution);
    ASSERT_TRUE(viewer.shown());
    EXPECT_EQ(s().picture.desc.resolutionType, 1);
    EXPECT_EQ(s().picture.desc.width, 640u);
    EXPECT_EQ(ImageInformationFields(viewer.InformationInputs())[5].rfind("Medium", 0), 0u)
        << ImageInformationFields(viewer.InformationInputs())[5];
}

// A medium-resolution sized screen walks the five four-colour palettes.
TEST_F(ViewerTest, NextRawPaletteWalksTheFourColourPalettes)
{
    // The words at bytes 2 and 4 hold the last column and last line, 31 and 1. Two planes of 32
    // pixels take 8 bytes a line, so two lines need the 16 bytes added next.
    std::vector<uint8_t> file = {0, 0, 0, 31, 0, 1, 0, 2};  // 32 x 2 pixels, 2 planes
    for (int i = 0; i < 16; ++i)
        file.push_back(uint8_t(0x5A ^ i));
    file.insert(file.end(), {0x0D, 0x0A});
    // The second byte holds the length without the first four bytes: 8 + 16 + 2 = 26 in all, less
    // 4 gives 22. It must be filled in once the data is complete, and one byte is enough for so
    // small a file.
    file[1] = uint8_t(file.size() - 4);
    ASSERT_EQ(viewer.OpenPicture(Write("sized.raw", file)), 1) << (host.errorBoxes.empty() ? "" : host.errorBoxes[0]);
    EXPECT_EQ(s().picture.desc.resolutionType, 1);
    EXPECT_EQ(s().picture.paletteState.rawPaletteIndex, 0);
    // There are five palettes of four colours, so the step after index 4 returns to 0.
    for (int32_t next : {1, 2, 3, 4, 0}) {
        viewer.ExecuteCommand(kCmdNextRawPalette);
        EXPECT_EQ(s().picture.paletteState.rawPaletteIndex, next);
    }
    uint32_t expected[4];
    Img reference;
    reference.DetectPaletteDepth(RawPalettes4[0], 4);
    reference.DecodeAtariPalette(RawPalettes4[0], expected, 4);
    EXPECT_EQ(s().colourTable[1], expected[1] & 0xFFFFFF);
}

// ---- saving ----

// Save as writes exactly what the screen shows: for every corpus picture the
// file's pixels are the display bitmap's (medium-resolution ST greys too).
TEST_F(ViewerTest, SavedPngShowsTheDisplayBitmapsColoursForEveryCorpusPicture)
{
    const auto rows = testsupport::ReadManifest();
    if (rows.empty())
        GTEST_SKIP() << "no corpus";
    int compared = 0;
    const auto out = dir / "saved.png";
    for (const auto& row : rows) {
        if (row.kind != "picture")
            continue;
        // Pictures that fail to open leave a box behind, which would otherwise be taken for a
        // failure of the next save.
        host.errorBoxes.clear();
        if (viewer.OpenPicture(testsupport::CorpusDir() / row.path) != 1)
            continue;  // a class this build does not have yet
        viewer.FinishPaint(viewer.PreparePaint(640, 480));  // the bitmap in the colours shown
        host.dialogAnswers.push_back(FileDialogResult{out, 0});
        viewer.ExecuteCommand(kCmdSaveAs);
        ASSERT_TRUE(host.errorBoxes.empty()) << row.path << ": " << host.errorBoxes[0];
        std::string error;
        const auto rgb = testsupport::ReadPngRgb(out, &error);
        ASSERT_TRUE(rgb) << row.path << ": " << error;
        const DisplayBitmap& bitmap = *s().displayBitmap;
        ASSERT_EQ(rgb->width, bitmap.width()) << row.path;
        ASSERT_EQ(rgb->height, bitmap.height()) << row.path;
        size_t differing = 0, first = 0;
        for (size_t i = 0; i < size_t(bitmap.width()) * bitmap.height(); ++i) {
            const uint32_t shown = bitmap.pixels()[i] & 0xFFFFFF;
            const uint32_t saved = uint32_t(rgb->rgb[3 * i]) << 16 | uint32_t(rgb->rgb[3 * i + 1]) << 8 | rgb->rgb[3 * i + 2];
            // The count goes up only for a pixel that differs, and first is set when the count was
            // still 0. The message can so name the first wrong pixel while all are counted.
            if (shown != saved && differing++ == 0)
                first = i;
        }
        EXPECT_EQ(differing, 0u) << row.path << ": first at pixel " << first;
        ++compared;
    }
    if (compared == 0)
        GTEST_SKIP() << "no corpus picture readable by this build";
}

// The boxes of a failed open or save name the file and, from the system, the reason.
TEST_F(ViewerTest, FailedOpensAndSavesNameTheFileAndTheReason)
{
    const auto png = dir / "written.png";
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    host.dialogAnswers.push_back(FileDialogResult{png, 0});
    viewer.ExecuteCommand(kCmdSaveAs);
    ASSERT_TRUE(host.errorBoxes.empty()) << host.errorBoxes[0];
    // The file is a PNG that the viewer has just written. Its class is recognised, so the reason
    // is that PNG is not shown, and not an unknown format.
    EXPECT_EQ(viewer.OpenPicture(png), 0);
    ASSERT_EQ(host.errorBoxes.size(), 1u);
    EXPECT_EQ(host.errorBoxes[0], png.string() + "\n\n\nRead failed: PNG files are written, not shown, by Quorrel.");

    // The failed open left an empty viewer, and without a picture Save as would be disabled.
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    const auto nowhere = dir / "no-such-folder" / "out.png";
    host.dialogAnswers.push_back(FileDialogResult{nowhere, 0});
    viewer.ExecuteCommand(kCmdSaveAs);
    ASSERT_EQ(host.errorBoxes.size(), 2u);
    // The box names the file that could not be created, not the picture shown, and adds the
    // system's reason to the writer's text.
    EXPECT_EQ(host.errorBoxes[1], nowhere.string() + "\n\n\nCould not create file: No such file or directory.");

}

TEST_F(ViewerTest, SaveAnimationWritesTheColourCyclingFromTheStartingColours)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    EXPECT_FALSE(host.commands.enabled(kCmdSaveAnimation));
    ASSERT_EQ(viewer.OpenPicture(AnimatedPicture()), 1);
    EXPECT_TRUE(host.commands.enabled(kCmdSaveAnimation));
    // A few ticks first: the animation still starts from the picture's colours.
    for (int i = 0; i < 3; ++i)
        viewer.TimerTick(s().cycling.timerSlots[0].timerId);
    const auto out = dir / "anim.png";
    host.dialogAnswers.push_back(FileDialogResult{out, 0});
    viewer.ExecuteCommand(kCmdSaveAnimation);
    ASSERT_EQ(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].title, "Save animation file");
    EXPECT_EQ(host.dialogs[0].proposedName, "anim");
    ASSERT_EQ(host.progressNames.size(), 1u);
    EXPECT_EQ(host.progressNames[0], out.string());
    EXPECT_TRUE(host.errorBoxes.empty()) << host.errorBoxes[0];

    std::string error;
    const auto apng = testsupport::ReadApng(out, &error);
    ASSERT_TRUE(apng) << error;
    // The same builder that plans the cycle supplies the expected number of frames, so the test
    // does not repeat its rules.
    const CycleAnimation expected = BuildCycleAnimation(s().picture.desc, s().picture.paletteState);
    ASSERT_EQ(apng->frames.size(), expected.frames.size());
    EXPECT_GT(apng->frames.size(), 1u);
    // A plain PNG reader sees only the still image of an animated PNG. That has to be the picture
    // in its starting colours, so that programs without animation show it correctly.
    const auto still = testsupport::ReadPngRgb(out, &error);
    ASSERT_TRUE(still) << error;
    EXPECT_EQ(testsupport::FirstDifference(*still, testsupport::DescToRgb(s().picture.desc)), -1);
}

// The animation frames: a timer per frame with the frame's delay, the
// status part, the Animations command, and what the saves write.
TEST_F(ViewerTest, AnimationFramesAdvanceOnTheirTimerAndStopWithTheCommand)
{
    const auto path = Write("walk.ani", testsupport::MakeNeoAnimation(3, 5));
    ASSERT_EQ(viewer.OpenPicture(path), 1);
    EXPECT_EQ(host.status[2], "Frame 1 of 3");
    EXPECT_TRUE(host.commands.enabled(kCmdAnimations));
    EXPECT_TRUE(host.commands.enabled(kCmdSaveAnimation));
    // One timer, for the frame's 5 VBLs of 20 ms.
    ASSERT_EQ(host.runningTimers.size(), 1u);
    const uint32_t frameTimer = host.runningTimers.begin()->second;
    EXPECT_EQ(host.timerPeriods[frameTimer], 100u);
    // In this animation pixel (1, 1) has a grey that grows with the frame, 0x111111 times the
    // frame's number, while the top line stays black. So one pixel tells which frame is shown.
    EXPECT_EQ(Shown(1, 1), 0x111111u);
    EXPECT_EQ(Shown(1, 0), 0x000000u);

    viewer.TimerTick(frameTimer);
    EXPECT_EQ(host.status[2], "Frame 2 of 3");
    EXPECT_EQ(Shown(1, 1), 0x222222u);
    // A frame change must leave a single timer running; an added one would make the frames advance
    // faster and faster.
    EXPECT_EQ(host.runningTimers.size(), 1u);
    viewer.TimerTick(frameTimer);
    viewer.TimerTick(frameTimer);
    // Round to the first frame: the format plays for ever.
    EXPECT_EQ(host.status[2], "Frame 1 of 3");
    EXPECT_EQ(Shown(1, 1), 0x111111u);
    // Moves on to frame 2, so that the stop can be seen to keep the frame. Colour cycling differs
    // here, as it returns to its starting colours.
    viewer.TimerTick(frameTimer);

    // Stopped, the frame shown stays.
    viewer.ExecuteCommand(kCmdAnimations);
    EXPECT_TRUE(host.runningTimers.empty());
    EXPECT_EQ(host.status[2], "Frame 2 of 3 (stopped)");
    EXPECT_EQ(Shown(1, 1), 0x222222u);

    // Save as writes the frame shown.
    const auto still = dir / "still.png";
    host.dialogAnswers.push_back(FileDialogResult{still, 0});
    viewer.ExecuteCommand(kCmdSaveAs);
    std::string error;
    const auto png = testsupport::ReadPngRgb(still, &error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(testsupport::RgbAt(*png, 1, 1), 0x222222u);
    EXPECT_EQ(testsupport::RgbAt(*png, 1, 0), 0x000000u);

    // Save animation writes every frame; the frame shown stays shown.
    const auto all = dir / "all.png";
    host.dialogAnswers.push_back(FileDialogResult{all, 0});
    // The export has to go through all the frames of the open picture, yet afterwards the viewer
    // must show frame 2 again, as the checks after the file's confirm.
    viewer.ExecuteCommand(kCmdSaveAnimation);
    EXPECT_TRUE(host.errorBoxes.empty()) << host.errorBoxes[0];
    const auto apng = testsupport::ReadApng(all, &error);
    ASSERT_TRUE(apng) << error;
    ASSERT_EQ(apng->frames.size(), 3u);
    // In an animated PNG a play count of 0 means without end.
    EXPECT_EQ(apng->plays, 0u);
    for (uint32_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        // The delay is a fraction of a second. Multiplying by 1000 before the division keeps the
        // milliseconds, which integer division would otherwise lose.
        EXPECT_EQ(apng->frames[k].delayNum * 1000 / apng->frames[k].delayDen, 100u);
        EXPECT_EQ(testsupport::RgbAt(apng->frames[k].canvas, 1, 1), 0x111111u * (k + 1));
        EXPECT_EQ(testsupport::RgbAt(apng->frames[k].canvas, 1, 0), 0x000000u);
    }
    // The top line never changes: the later frames leave it out.
    EXPECT_EQ(apng->frames[1].y, 1u);
    EXPECT_EQ(apng->frames[1].height, 7u);
    EXPECT_EQ(apng->frames[1].width, 32u);
    EXPECT_EQ(Shown(1, 1), 0x222222u);
    EXPECT_EQ(host.status[2], "Frame 2 of 3 (stopped)");

    // On again: the frames play on from the one shown.
    viewer.ExecuteCommand(kCmdAnimations);
    ASSERT_EQ(host.runningTimers.size(), 1u);
    // The restarted timer has the same id as before the stop, so the value read at the start is
    // still good.
    viewer.TimerTick(frameTimer);
    EXPECT_EQ(host.status[2], "Frame 3 of 3");
}

// Save animation offers GIF beside PNG: the GIF row, or a name ending in
// .gif under any row, writes a GIF of the same frames; the row is
// remembered for the next Save animation, apart from Save as's.
TEST_F(ViewerTest, SaveAnimationWritesAGifForTheGifRowOrName)
{
    ASSERT_EQ(viewer.OpenPicture(Write("walk.ani", testsupport::MakeNeoAnimation(3, 5))), 1);
    struct Case {
        std::string name;
        uint32_t row;
        bool gif;
    };
    // A name's extension goes before the row: plain.png under the GIF row gives a PNG, and
    // named.GIF under the last row gives a GIF whatever its case. Without an extension the row
    // decides, and the name is used as it is, with nothing added.
    const std::vector<Case> cases = {{"row.gif", 1, true}, {"row-without-extension", 1, true},
                                     {"named.gif", 0, true}, {"named.GIF", 2, true}, {"plain.png", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.dialogs.clear();
        host.dialogAnswers.push_back(FileDialogResult{dir / c.name, c.row});
        viewer.ExecuteCommand(kCmdSaveAnimation);
        ASSERT_EQ(host.dialogs.size(), 1u);
        ASSERT_EQ(host.dialogs[0].filters.size(), 3u);
        EXPECT_EQ(host.dialogs[0].filters[1].patterns, "*.gif");
        EXPECT_TRUE(host.errorBoxes.empty()) << host.errorBoxes[0];
        std::string error;
        if (!c.gif) {
            const auto apng = testsupport::ReadApng(dir / c.name, &error);
            ASSERT_TRUE(apng) << error;
            EXPECT_EQ(apng->frames.size(), 3u);
            continue;
        }
        const auto gif = testsupport::ReadGif(dir / c.name, &error);
        ASSERT_TRUE(gif) << error;
        EXPECT_EQ(gif->loops, 0);
        ASSERT_EQ(gif->frames.size(), 3u);
        for (uint32_t k = 0; k < 3; ++k) {
            // GIF counts delays in hundredths of a second, so the frame's 100 ms becomes 10.
            EXPECT_EQ(gif->frames[k].delayCs, 10u);
            EXPECT_EQ(testsupport::RgbAt(gif->frames[k].canvas, 1, 1), 0x111111u * (k + 1));
            EXPECT_EQ(testsupport::RgbAt(gif->frames[k].canvas, 1, 0), 0x000000u);
        }
    }
    // The next dialog starts on the row chosen last, Save as's on its own.
    host.dialogs.clear();
    viewer.ExecuteCommand(kCmdSaveAnimation);
    ASSERT_EQ(host.dialogs.size(), 1u);
    // The last case chose row 1 although it wrote a PNG: the row itself is remembered, not the
    // format written. The default extension follows the row.
    EXPECT_EQ(host.dialogs[0].filterIndex, 1u);
    EXPECT_EQ(host.dialogs[0].defaultExtension, "gif");
    EXPECT_EQ(s().saveFilterIndex, 0u);
    EXPECT_EQ(Shown(1, 1), 0x111111u);  // the frame shown stays shown
}

// A colour cycle as a GIF: one frame per step, the picture's colours first.
TEST_F(ViewerTest, SaveAnimationWritesTheColourCyclingAsAGif)
{
    ASSERT_EQ(viewer.OpenPicture(AnimatedPicture()), 1);
    const auto out = dir / "cycle.gif";
    host.dialogAnswers.push_back(FileDialogResult{out, 1});
    viewer.ExecuteCommand(kCmdSaveAnimation);
    EXPECT_TRUE(host.errorBoxes.empty()) << host.errorBoxes[0];
    std::string error;
    const auto gif = testsupport::ReadGif(out, &error);
    ASSERT_TRUE(gif) << error;
    const CycleAnimation expected = BuildCycleAnimation(s().picture.desc, s().picture.paletteState);
    // The GIF has as many frames as the cycle has steps, the same number that the PNG export
    // writes.
    ASSERT_EQ(gif->frames.size(), expected.frames.size());
    EXPECT_GT(gif->frames.size(), 1u);
    EXPECT_EQ(testsupport::FirstDifference(gif->frames[0].canvas, testsupport::DescToRgb(s().picture.desc)), -1);
}

TEST_F(ViewerTest, SaveAsWritesAPngThatLibpngReads)
{
    const auto source = StillPicture();
    ASSERT_EQ(viewer.OpenPicture(source), 1);
    const auto out = dir / "out.png";
    host.dialogAnswers.push_back(FileDialogResult{out, 0});
    viewer.ExecuteCommand(kCmdSaveAs);
    ASSERT_EQ(host.dialogs.size(), 1u);
    const FileDialogRequest& r = host.dialogs[0];
    EXPECT_TRUE(r.save);
    EXPECT_EQ(r.title, "Save picture file");
    EXPECT_EQ(r.proposedName, "pic");
    EXPECT_EQ(r.defaultExtension, "png");
    ASSERT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filters[0].text, "PNG (*.png)");
    ASSERT_EQ(host.progressNames.size(), 1u);
    EXPECT_EQ(host.progressNames[0], out.string());
    EXPECT_TRUE(host.errorBoxes.empty()) << host.errorBoxes[0];

    std::string error;
    const auto png = testsupport::ReadPngRgb(out, &error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(png->width, 320u);
    EXPECT_EQ(png->height, 200u);
    // Compares the file, read back by an independent library, with the colours of the picture's
    // description, starting from the first pixel; -1 means that no pixel differs.
    EXPECT_EQ(testsupport::FirstDifference(*png, testsupport::DescToRgb(s().picture.desc)), -1);
    EXPECT_TRUE(viewer.shown());

    // The chosen filter is offered next time.
    host.dialogAnswers.push_back(FileDialogResult{});
    viewer.state().saveFilterIndex = 1;
    viewer.ExecuteCommand(kCmdSaveAs);
    EXPECT_EQ(host.dialogs[1].filterIndex, 1u);
}

TEST_F(ViewerTest, FailingSaveShowsTheWritersText)
{
    ASSERT_EQ(viewer.OpenPicture(StillPicture()), 1);
    host.dialogAnswers.push_back(FileDialogResult{dir / "no-such-folder" / "out.png", 0});
    viewer.ExecuteCommand(kCmdSaveAs);
    ASSERT_EQ(host.errorBoxes.size(), 1u);
    EXPECT_FALSE(host.errorBoxes[0].empty());
    EXPECT_EQ(host.errorBoxes[0].back(), '.');
    // A failed save leaves an empty viewer, just as a failed open does, so the user has to open
    // the picture again before another try.
    ExpectEmptyViewer();
}

TEST_F(ViewerTest, UnpackedFileIsOfferedOnlyWithTheOption)
{
    const auto corpus = testsupport::CorpusDir();
    const auto packed = corpus / "packed" / "pp20pack" / "ppmtopi1_low16_best.pi1";
    if (corpus.empty() || !std::filesystem::exists(packed))
        GTEST_SKIP() << "corpus not present";
    ASSERT_EQ(viewer.OpenPicture(packed), 1) << (host.errorBoxes.empty() ? "" : host.errorBoxes[0]);
    // The picture is packed, but with the option off the open asks nothing.
    EXPECT_TRUE(host.dialogs.empty());
    const InfoInputs info = viewer.InformationInputs();
    const auto fields = ImageInformationFields(info);
    EXPECT_EQ(fields[2], PackerNames[info.packer]);
    // A packer of 0 would stand for a file that is not packed, and the name compared above would
    // then say nothing about unpacking.
    EXPECT_NE(info.packer, 0);
    EXPECT_EQ(fields[3], FormatGroupedNumber(std::filesystem::file_size(packed)) + " bytes  (unpacked: 32,034 bytes)");

    // Switching the option on does not act on the open picture. The offer comes during an open,
    // which is why the file is opened a second time.
    viewer.ExecuteCommand(kCmdSaveUnpacked);
    EXPECT_TRUE(host.commands.at(kCmdSaveUnpacked).checked);
    const auto out = dir / "unpacked.pi1";
    host.dialogAnswers.push_back(FileDialogResult{out, 0});
    ASSERT_EQ(viewer.OpenPicture(packed), 1);
    ASSERT_GE(host.dialogs.size(), 1u);
    EXPECT_EQ(host.dialogs[0].title,
              std::string("Save unpacked file   (32,034 bytes -- ") + PackerNames[info.packer] + ")");
    // The packed file's folder, and its name with its extension.
    EXPECT_EQ(host.dialogs[0].proposedName, "ppmtopi1_low16_best.pi1");
    EXPECT_EQ(host.dialogs[0].directory, std::filesystem::absolute(packed).lexically_normal().parent_path());
    // The proposed name already has its extension, and the unpacked data keeps the format of the
    // packed file, so there is nothing to add.
    EXPECT_TRUE(host.dialogs[0].defaultExtension.empty());
    // The file written must match the original picture byte for byte, which checks the unpacking
    // itself and not only the dialog.
    EXPECT_EQ(testsupport::ReadFile(out), testsupport::ReadFile(corpus / "pictures" / "PI1" / "ppmtopi1_low16.pi1"));
}

// A GodPaint picture of more pixels than a display bitmap holds, as a sparse
// file: the header alone tells that it cannot be shown, so nothing of its
// 600 MB is loaded nor 900 MB of pixels decoded.
TEST_F(ViewerTest, APictureTooLargeToShowIsRefusedBeforeItIsDecoded)
{
    const auto path = dir / "huge.god";
    // The two letters, the width and the height make a header of 6 bytes, all that is really
    // written.
    std::vector<uint8_t> header = {'G', '4'};
    testsupport::AppendU16(header, 20000);
    testsupport::AppendU16(header, 15000);
    WriteFile(path, header);
    // Grows the file to the length that its header promises, 6 + 600,000,000 bytes, so that the
    // size check and not a short file is the reason for the refusal.
    std::filesystem::resize_file(path, 6 + uint64_t(2) * 20000 * 15000);

    OpenedPicture picture;
    const OpenResult result = LoadPicture(path, picture, kMaxDisplayPixels);
    EXPECT_EQ(result.status, OpenStatus::Failed);
    EXPECT_EQ(result.error, "Could not create a display bitmap of 20000 x 15000 pixels");
    ASSERT_TRUE(picture.image);
    // The class was chosen, so there is an image object, but neither the file's data nor any
    // pixels were allocated.
    EXPECT_EQ(picture.image->fileData, nullptr);
    EXPECT_EQ(picture.desc.rgbPixels, nullptr);

    // The viewer has to apply the same limit by itself and show the same text, with the file's
    // name in front and a full stop behind.
    EXPECT_EQ(viewer.OpenPicture(path), 0);
    EXPECT_EQ(host.errorBoxes, std::vector<std::string>{path.string() +
                                                        "\n\n\nCould not create a display bitmap of 20000 x 15000 pixels."});
    ExpectEmptyViewer();
}

// A failed write of the unpacked file is told like a failed Save as; the
// open goes on and shows the picture.
TEST_F(ViewerTest, AnUnpackedFileThatCannotBeWrittenIsReportedAndThePictureOpens)
{
    const auto corpus = testsupport::CorpusDir();
    const auto packed = corpus / "packed" / "pp20pack" / "ppmtopi1_low16_best.pi1";
    if (corpus.empty() || !std::filesystem::exists(packed))
        GTEST_SKIP() << "corpus not present";
    viewer.ExecuteCommand(kCmdSaveUnpacked);
    const auto out = dir / "no-such-folder" / "unpacked.pi1";
    host.dialogAnswers.push_back(FileDialogResult{out, 0});
    // The open still returns 1 and reports the failed write in a single box. That differs from a
    // failed Save as, after which the viewer is empty.
    ASSERT_EQ(viewer.OpenPicture(packed), 1);
    EXPECT_EQ(host.errorBoxes,
              std::vector<std::string>{out.string() + "\n\n\nCould not create file: No such file or directory."});
    EXPECT_TRUE(viewer.shown());
}

TEST_F(ViewerTest, AFaultDuringTheOpenBecomesAFailedReadAndTheViewerStaysUsable)
{
    const auto corpus = testsupport::CorpusDir();
    const auto packed = corpus / "packed" / "pp20pack" / "ppmtopi1_low16_best.pi1";
    if (corpus.empty() || !std::filesystem::exists(packed))
        GTEST_SKIP() << "corpus not present";
    // The unpacked-file dialog runs inside the class choice, where a fault
    // stands for one in a decoder.
    viewer.ExecuteCommand(kCmdSaveUnpacked);
    // The raise happens while the open is under way, in the middle of the viewer's own calls, so
    // the guard has to abandon all of them and still leave the viewer in a usable state.
    host.duringDialog = [] { std::raise(SIGSEGV); };
    {
        // What the abandoned frames had allocated is lost on purpose.
        LeakCheckPause pause;
        EXPECT_EQ(viewer.OpenPicture(packed), 0);
    }
    ASSERT_EQ(host.errorBoxes.size(), 1u);
    // Only the start of the text is compared, because the addresses in it vary from run to run.
    EXPECT_EQ(host.errorBoxes[0].rfind(packed.string() + "\n\n\nRead failed: Access violation exception; ", 0), 0u)
        << host.errorBoxes[0];
    EXPECT_NE(host.errorBoxes[0].find(" at address 0x"), std::string::npos);
    EXPECT_EQ(host.errorBoxes[0].back(), '.');
    ExpectEmptyViewer();
    host.duringDialog = nullptr;
    // Opening a picture afterwards shows that the fault left neither the guard nor the viewer
    // stuck in a half-finished open.
    EXPECT_EQ(viewer.OpenPicture(StillPicture()), 1);
}

TEST_F(ViewerTest, StatusBarAndOtherWindowCommandsGoToTheHost)
{
    viewer.ExecuteCommand(kCmdStatusBar);
    viewer.ExecuteCommand(kCmdStatusBar);
    // The status bar starts visible, so the first command hides it and the second brings it back.
    EXPECT_EQ(host.statusBarChanges, (std::vector<bool>{false, true}));
    viewer.ExecuteCommand(kCmdImageInformation);  // needs a picture
    EXPECT_EQ(host.infoShown, 0);
    viewer.ExecuteCommand(kCmdHelp);
    // Help works without a picture, unlike the image information above.
    EXPECT_EQ(host.docShown, 1);
    viewer.ExecuteCommand(kCmdCancel);
    EXPECT_EQ(host.closeRequests, 1);
}

}  // namespace
