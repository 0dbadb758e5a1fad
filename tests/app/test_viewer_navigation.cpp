// Stepping through a folder (each picture decoded once, the next one read
// ahead), the grid's order, recent files, full screen, zoom to fit, the
// aspect correction, Ctrl+wheel, dragging, and what a colour-cycling tick
// redraws.
#include <gtest/gtest.h>

#include "FakeViewerHost.h"
#include "PictureFixtures.h"
#include "app/ChangedArea.h"
#include "app/PictureSource.h"
#include "app/ViewerText.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// Keeps what the viewer asks of its window, in call order, so a test can compare whole sequences.
// Titles, status parts, command states, timers and close requests come from FakeViewerHost.
struct RectHost : FakeViewerHost {
    std::vector<bool> fullScreen;
    // One full list per call, so back() is what the menu would show now.
    std::vector<std::vector<std::filesystem::path>> recent;
    int grids = 0;
    std::vector<std::vector<PixelRect>> pictureRects;  // each tick's rectangles
    void InvalidatePicture(const std::vector<PixelRect>& r) override { pictureRects.push_back(r); }
    void SetFullScreen(bool on) override { fullScreen.push_back(on); }
    void ShowRecentFiles(const std::vector<std::filesystem::path>& files) override { recent.push_back(files); }
    void ShowPictureGrid() override { ++grids; }
};

class Navigation : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::InitClassesOnce();
        viewer.OnMainWindowCreated(16, 16, 3);
    }
    // The path is made absolute because the tests compare it with the viewer's fullPath for
    // equality.
    std::filesystem::path Write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const auto path = std::filesystem::absolute(dir / name);
        WriteFile(path, bytes);
        return path;
    }
    std::filesystem::path Picture(const std::string& name, uint16_t resolution = 0)
    {
        return Write(name, MakeDegasPicture(resolution, DistinctPalette()));
    }
    // The tests count on these 64 equal bytes not opening as a picture, even under a .pi1 name.
    std::filesystem::path Junk(const std::string& name) { return Write(name, std::vector<uint8_t>(64, 0x42)); }
    const ViewerState& s() const { return viewer.state(); }
    // A paint of a client of w x h, as the image window does it.
    PaintPlan Paint(int w, int h)
    {
        // The first plan is only handed to FinishPaint, which may change zoom or scroll bars. The
        // second PreparePaint gives the plan that holds after that, and the tests measure against
        // this one.
        const PaintPlan plan = viewer.PreparePaint(w, h);
        viewer.FinishPaint(plan);
        return viewer.PreparePaint(w, h);
    }

    // The order matters: viewer keeps using host, so it is declared last and destroyed first.
    TempDir dir;
    RectHost host;
    Viewer viewer{host};
};

TEST_F(Navigation, SteppingShowsThePictureThatProvedItOpensAndReadsTheNextAhead)
{
    const auto a = Picture("a.pi1");
    const auto b = Junk("b.pi1");
    const auto c = Picture("c.pi1");
    ASSERT_EQ(viewer.OpenPicture(a), 1);
    // The read-ahead runs on its own, so the decode counts below are settled only after this wait.
    viewer.WaitForPrefetch();
    // Read ahead: the junk file is tried, c opens; nothing is read twice.
    EXPECT_EQ(viewer.DecodeCount(a), 1);
    EXPECT_EQ(viewer.DecodeCount(b), 1);
    EXPECT_EQ(viewer.DecodeCount(c), 1);

    viewer.ExecuteCommand(kCmdNextInFolder);
    ASSERT_TRUE(viewer.shown());
    EXPECT_EQ(s().fullPath, c);
    EXPECT_EQ(host.title, "Quorrel - c.pi1");
    EXPECT_EQ(viewer.DecodeCount(c), 1) << "the picture read ahead is the one shown";
    EXPECT_EQ(viewer.DecodeCount(b), 1) << "a file that did not open is not tried again";
    viewer.WaitForPrefetch();
    // The read-ahead from c goes round to a. That is a's second decode, since its first one was
    // used up when it was opened at the start.
    EXPECT_EQ(viewer.DecodeCount(a), 2);  // c's next one, going round

    // Backspace: b (junk) is tried, then a, which c's read-ahead holds already.
    viewer.ExecuteCommand(kCmdPreviousInFolder);
    EXPECT_EQ(s().fullPath, a);
    // The note that b does not open belonged to the read-ahead from a. The one from c stopped at a
    // and never reached b, so stepping back has to try b afresh: 1 + 1 = 2.
    EXPECT_EQ(viewer.DecodeCount(b), 2);
    EXPECT_EQ(viewer.DecodeCount(a), 2);
    // After a step back, the picture before is read ahead: c, going round.
    viewer.WaitForPrefetch();
    EXPECT_EQ(viewer.DecodeCount(c), 2);
    viewer.ExecuteCommand(kCmdPreviousInFolder);
    EXPECT_EQ(s().fullPath, c);
    EXPECT_EQ(viewer.DecodeCount(c), 2);
    // Passing over the junk file while stepping is silent, both ahead and back.
    EXPECT_TRUE(host.errorBoxes.empty());
}

TEST_F(Navigation, APictureThatAppearsAfterTheReadAheadIsStillTheNextOne)
{
    const auto a = Picture("a.pi1");
    const auto c = Picture("c.pi1");
    ASSERT_EQ(viewer.OpenPicture(a), 1);
    viewer.WaitForPrefetch();
    // Written only after the read-ahead has finished, so what is held ready is c. The step must
    // look at the folder again and not simply show the picture it holds, or b would be skipped.
    const auto b = Picture("b.pi1");
    viewer.ExecuteCommand(kCmdNextInFolder);
    EXPECT_EQ(s().fullPath, b);
    EXPECT_EQ(viewer.DecodeCount(b), 1);
    viewer.ExecuteCommand(kCmdNextInFolder);
    EXPECT_EQ(s().fullPath, c);
}

TEST_F(Navigation, SteppingWithoutReadAheadDecodesOnce)
{
    // Switched off before the first picture is opened, because opening is what starts a
    // read-ahead. That is why c still has a count of 0 after the open and gets its single decode
    // from the step itself.
    viewer.state().prefetch = false;
    const auto a = Picture("a.pi1");
    const auto c = Picture("c.pi1");
    ASSERT_EQ(viewer.OpenPicture(a), 1);
    EXPECT_EQ(viewer.DecodeCount(c), 0);
    viewer.ExecuteCommand(kCmdNextInFolder);
    EXPECT_EQ(s().fullPath, c);
    EXPECT_EQ(viewer.DecodeCount(c), 1);
}

TEST_F(Navigation, GridOrderStartsAtTheShownPictureAndFollowsTheSteps)
{
    for (const char* name : {"pic10.pi1", "pic2.pi1", "Pic1.pi1"})
        Picture(name);
    Junk("notes.txt");
    const FolderSource folder(std::filesystem::absolute(dir.path()));
    struct Case {
        const char* first;
        std::vector<std::string> expected;
    };
    // The folder sorts as notes.txt, Pic1, pic2, pic10: case is ignored and digits compare as
    // numbers, so 2 comes before 10. InViewOrder turns that ring until the given name is first.
    // The absent pic3 would stand between pic2 and pic10, so the list starts at pic10 and goes
    // round to pic2.
    const Case cases[] = {
        {"pic2.pi1", {"pic2.pi1", "pic10.pi1", "notes.txt", "Pic1.pi1"}},
        {"Pic1.pi1", {"Pic1.pi1", "pic2.pi1", "pic10.pi1", "notes.txt"}},
        {"notes.txt", {"notes.txt", "Pic1.pi1", "pic2.pi1", "pic10.pi1"}},
        // A name no longer there: from where it would stand.
        {"pic3.pi1", {"pic10.pi1", "notes.txt", "Pic1.pi1", "pic2.pi1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        for (const PictureEntry& e : InViewOrder(folder.Entries(), std::filesystem::absolute(dir / c.first)))
            names.push_back(e.name);
        EXPECT_EQ(names, c.expected) << c.first;
    }
    // Stepping goes the grid's way: from pic2, Space shows pic10, then Pic1
    // (notes.txt is no picture, passed over), then pic2 again.
    ASSERT_EQ(viewer.OpenPicture(std::filesystem::absolute(dir / "pic2.pi1")), 1);
    std::vector<std::string> shown;
    // Three steps are enough to go round the three pictures and come back to the start.
    for (int i = 0; i < 3; ++i) {
        viewer.ExecuteCommand(kCmdNextInFolder);
        shown.push_back(s().fullPath.filename().string());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"pic10.pi1", "Pic1.pi1", "pic2.pi1"}));
    EXPECT_GT(folder.Entries()[0].modified, 1600000000);
    viewer.ExecuteCommand(kCmdPicturesInFolder);
    EXPECT_EQ(host.grids, 1);
}

TEST_F(Navigation, RecentFilesKeepTheLastTenMostRecentFirst)
{
    std::vector<std::filesystem::path> files;
    for (int i = 0; i < 12; ++i)
        files.push_back(Picture("p" + std::to_string(i) + ".pi1"));
    viewer.state().prefetch = false;
    // Nothing has been opened yet, so even the first entry is disabled.
    EXPECT_FALSE(host.commands.enabled(kCmdRecentFile1));
    ASSERT_EQ(viewer.OpenPicture(files[0]), 1);
    ASSERT_EQ(viewer.OpenPicture(files[1]), 1);
    EXPECT_EQ(s().recentFiles, (std::vector<std::filesystem::path>{files[1], files[0]}));
    EXPECT_EQ(host.recent.back(), s().recentFiles);
    // Commands are numbered from kCmdRecentFile1 by position in the list. With two files, offsets
    // 0 and 1 are enabled and offset 2 is not.
    EXPECT_TRUE(host.commands.enabled(kCmdRecentFile1 + 1));
    EXPECT_FALSE(host.commands.enabled(kCmdRecentFile1 + 2));
    // Opening one again moves it to the front.
    viewer.ExecuteCommand(kCmdRecentFile1 + 1);
    EXPECT_EQ(s().fullPath, files[0]);
    EXPECT_EQ(s().recentFiles, (std::vector<std::filesystem::path>{files[0], files[1]}));
    // Stepping does not count as opening.
    viewer.ExecuteCommand(kCmdNextInFolder);
    EXPECT_EQ(s().recentFiles.size(), 2u);
    // Opens p0 to p11. The first two are already listed and only move to the front, without a
    // second entry. Twelve files into ten places drops the two oldest, so the list runs from p11
    // down to p2.
    for (const auto& f : files)
        ASSERT_EQ(viewer.OpenPicture(f), 1);
    ASSERT_EQ(s().recentFiles.size(), size_t(kRecentFileCount));
    EXPECT_EQ(s().recentFiles.front(), files[11]);
    EXPECT_EQ(s().recentFiles.back(), files[2]);
    EXPECT_TRUE(host.commands.enabled(kCmdRecentFile10));
}

TEST_F(Navigation, EscLeavesFullScreenBeforeItExits)
{
    viewer.ExecuteCommand(kCmdFullScreen);
    EXPECT_TRUE(s().fullScreen);
    EXPECT_TRUE(host.commands.at(kCmdFullScreen).checked);
    EXPECT_TRUE(viewer.HandleAccelerator(KeyStroke{0, kVkEscape, false}));
    EXPECT_FALSE(s().fullScreen);
    EXPECT_EQ(host.fullScreen, (std::vector<bool>{true, false}));
    // The first Esc is used up by leaving full screen; no close may be asked for yet.
    EXPECT_EQ(host.closeRequests, 0);
    EXPECT_TRUE(viewer.HandleAccelerator(KeyStroke{0, kVkF11, false}));
    EXPECT_TRUE(s().fullScreen);
    // The command is a toggle: F11 has just turned full screen on, so this turns it off. The next
    // Esc then finds an ordinary window and asks to close it.
    viewer.ExecuteCommand(kCmdFullScreen);
    EXPECT_TRUE(viewer.HandleAccelerator(KeyStroke{0, kVkEscape, false}));
    EXPECT_EQ(host.closeRequests, 1);
}

TEST(FitZoom, LargestWholeStepThatFits)
{
    struct Case {
        uint32_t w, h;
        bool aspect;
        int32_t ax, ay;
        int aw, ah;
        uint32_t expected;
    };
    // The tighter side decides, and the result is rounded down to a step. 320 x 200 in 1920 x 1080
    // allows 600 across but 540 down, giving 500; one pixel short of 640 drops 200 to 100. With
    // 1:2 pixels, 640 x 200 counts as 640 x 400, so a height of 780 allows 195 and gives 100,
    // while 800 gives 200. The last case does not fit even at 1, which is the lowest answer.
    const Case cases[] = {
        {320, 200, false, 1, 1, 664, 420, 200},   {320, 200, false, 1, 1, 640, 400, 200},
        {320, 200, false, 1, 1, 639, 400, 100},   {320, 200, false, 1, 1, 1920, 1080, 500},
        {320, 200, false, 1, 1, 200, 200, 50},    {4000, 100, false, 1, 1, 640, 480, 10},
        {640, 200, true, 1, 2, 1280, 780, 100},   {640, 200, true, 1, 2, 1280, 800, 200},
        {640, 400, false, 1, 1, 100, 100, 10},    {8000, 8000, false, 1, 1, 10, 10, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitZoom(c.w, c.h, c.aspect, c.ax, c.ay, c.aw, c.ah), c.expected) << c.w << "x" << c.h << " in " << c.aw << "x" << c.ah;
}

TEST(ZoomsFor, TheLongerSideOfAPixelIsZoomedMore)
{
    struct Case {
        uint32_t zoom;
        bool on;
        int32_t ax, ay;
        uint32_t x, y;
    };
    // The shorter side of the pixel keeps the plain zoom and the other is scaled by the ratio:
    // 44:52 at 100 gives 100 * 52 / 44 = 118, rounded down. With the correction off, or with a
    // zero in the ratio, both axes keep the plain zoom, so no division by zero can arise.
    const Case cases[] = {
        {100, false, 1, 2, 100, 100}, {100, true, 1, 2, 100, 200}, {200, true, 2, 1, 400, 200},
        {100, true, 44, 52, 100, 118}, {50, true, 1, 2, 50, 100},   {400, true, 1, 1, 400, 400},
        {100, true, 0, 5, 100, 100},
    };
    for (const Case& c : cases) {
        const AxisZooms z = ZoomsFor(c.zoom, c.on, c.ax, c.ay);
        EXPECT_EQ(z.x, c.x) << c.zoom << " " << c.ax << ":" << c.ay;
        EXPECT_EQ(z.y, c.y) << c.zoom << " " << c.ax << ":" << c.ay;
    }
}

TEST_F(Navigation, ZoomToFitFollowsTheWindowUntilAnotherZoomIsChosen)
{
    ASSERT_EQ(viewer.OpenPicture(Picture("a.pi1")), 1);
    viewer.ExecuteCommand(kCmdZoomToFit);
    EXPECT_TRUE(host.commands.at(kCmdZoomToFit).checked);
    struct Size {
        int w, h;
        uint32_t zoom;
    };
    // Each size must choose its zoom anew, up as well as down. For 1300 x 900 the width allows 406
    // and the height 450, so 400 is taken; 300 x 300 allows 93 across and falls to 50.
    for (const Size& size : {Size{700, 500, 200}, Size{1300, 900, 400}, Size{300, 300, 50}, Size{2000, 1300, 600}}) {
        const PaintPlan plan = Paint(size.w, size.h);
        EXPECT_EQ(s().zoom, size.zoom) << size.w;
        // This is the plan after FinishPaint, so zero means that one round was enough to settle
        // the new zoom.
        EXPECT_EQ(plan.need, 0u) << size.w;
        EXPECT_EQ(host.status[0], StatusPartSize(320, 200, 16, size.zoom));
    }
    // Zoom out from 600 % goes to the highest step below it and ends fitting.
    viewer.ExecuteCommand(kCmdZoomOut);
    EXPECT_EQ(s().zoom, 400u);
    EXPECT_FALSE(s().fitToWindow);
    // Fitting would choose 50 for this size, as in the loop above. The zoom staying at 400 proves
    // that the window no longer decides it.
    Paint(300, 300);
    EXPECT_EQ(s().zoom, 400u);
}

TEST_F(Navigation, CorrectAspectRatioDrawsPixelsInTheirShape)
{
    ASSERT_EQ(viewer.OpenPicture(Picture("m.pi1")), 1);
    // Pixels twice as high as wide.
    viewer.state().picture.desc.aspectX = 1;
    // Set after the picture is open, directly in its description, and before any paint that should
    // use it.
    viewer.state().picture.desc.aspectY = 2;
    const int32_t ax = 1, ay = 2;
    PaintPlan plan = Paint(2000, 2000);
    // The 1:2 shape alone changes nothing: 200 lines stay 200 high until the command switches the
    // correction on.
    EXPECT_EQ(plan.dh, 200);
    viewer.ExecuteCommand(kCmdCorrectAspect);
    EXPECT_TRUE(host.commands.at(kCmdCorrectAspect).checked);
    plan = Paint(2000, 2000);
    EXPECT_EQ(plan.dw, 320);
    // ZoomsFor gives 200 for the vertical axis, and 200 lines at 200 % are 400. The literal on the
    // next line guards against both functions being wrong in the same way.
    EXPECT_EQ(plan.dh, int(ZoomedSize(200, ZoomsFor(100, true, ax, ay).y)));
    EXPECT_EQ(plan.dh, 400);
    EXPECT_EQ(plan.ph, plan.dh);
    // The vertical bar's range follows the taller picture.
    plan = Paint(700, 300);
    EXPECT_TRUE(s().vBarVisible);
    // The range is inclusive: 400 screen lines are numbered 0 to 399. Without the correction the
    // 200 lines would fit in 300 and need no bar.
    EXPECT_EQ(s().vScroll.max, 399);
}

TEST_F(Navigation, CtrlWheelKeepsThePicturePointUnderTheMouse)
{
    ASSERT_EQ(viewer.OpenPicture(Picture("a.pi1")), 1);
    struct Step {
        int delta, x, y;
        uint32_t zoom;
    };
    // The picture pixel under (x, y) of the plan.
    auto under = [](const PaintPlan& p, uint32_t zoom, int x, int y) {
        // Turns a screen distance into picture pixels and adds the first one in view: at 200 %, 10
        // screen pixels right of p.px are 5 picture pixels past p.sx.
        return std::pair{p.sx + (x - p.px) * 100 / int(zoom), p.sy + (y - p.py) * 100 / int(zoom)};
    };
    PaintPlan plan = Paint(400, 300);
    // Points that can stay where they are: the picture is not scrolled past its edges.
    for (const Step& step : {Step{120, 200, 150, 200}, Step{120, 300, 200, 400}, Step{-120, 150, 120, 200}}) {
        // Has to be worked out before WheelZoom, since that changes s().zoom while plan still
        // describes the old view. Each round's last plan serves as the next round's old one.
        const auto before = under(plan, s().zoom, step.x, step.y);
        EXPECT_TRUE(viewer.WheelZoom(step.delta, step.x, step.y));
        EXPECT_EQ(s().zoom, step.zoom);
        plan = Paint(400, 300);
        const auto after = under(plan, s().zoom, step.x, step.y);
        // Whole-number division and scroll positions can shift the point by one picture pixel, so
        // one is allowed.
        EXPECT_NEAR(after.first, before.first, 1) << step.zoom;
        EXPECT_NEAR(after.second, before.second, 1) << step.zoom;
    }
}

TEST_F(Navigation, DraggingMovesThePictureWithTheMouse)
{
    ASSERT_EQ(viewer.OpenPicture(Picture("a.pi1")), 1);
    viewer.ExecuteCommand(kCmdZoom400);
    Paint(400, 300);
    // At 400 % the picture is 1280 x 800, larger than the client both ways. Without both bars
    // there would be no scroll range to test.
    ASSERT_TRUE(s().hBarVisible && s().vBarVisible);
    // Dragging left or up moves the view right or down, so the position changes by the negated
    // distance.
    viewer.Pan(-30, -20);
    EXPECT_EQ(s().hScroll.pos, 30);
    EXPECT_EQ(s().vScroll.pos, 20);
    viewer.Pan(100, 5);
    // 30 - 100 would be negative and stops at 0, while the other axis still moves freely: 20 - 5 =
    // 15.
    EXPECT_EQ(s().hScroll.pos, 0);
    EXPECT_EQ(s().vScroll.pos, 15);
    viewer.Pan(-100000, -100000);
    // With an inclusive max, the last full page begins at max - page + 1. Any further and the view
    // would run past the picture's edge.
    EXPECT_EQ(s().hScroll.pos, s().hScroll.max - s().hScroll.page + 1);
    EXPECT_EQ(s().vScroll.pos, s().vScroll.max - s().vScroll.page + 1);
}

TEST_F(Navigation, ACyclingTickRedrawsOnlyThePixelsWhoseColoursChange)
{
    // Colours 1 to 4 cycle; they cover picture columns 20 to 99 of every line.
    const std::vector<DegasAnimation> ranges = {{1, 4, 2, 10}};
    ASSERT_EQ(viewer.OpenPicture(Write("anim.pi1", MakeDegasPicture(0, DistinctPalette(), &ranges))), 1);
    // The next line reads the first running timer, which must exist.
    ASSERT_FALSE(host.runningTimers.empty());
    const uint32_t timer = host.runningTimers.begin()->second;
    struct Case {
        uint32_t zoom;
        int w, h;
    };
    for (const Case& c : {Case{100, 400, 300}, Case{200, 800, 500}, Case{400, 500, 300}, Case{50, 400, 300}}) {
        viewer.SetZoom(c.zoom);
        const PaintPlan plan = Paint(c.w, c.h);
        // Drops whatever earlier calls recorded, so the count of one below belongs to this tick
        // alone.
        host.pictureRects.clear();
        viewer.TimerTick(timer);
        ASSERT_EQ(host.pictureRects.size(), 1u) << c.zoom;
        ASSERT_EQ(host.pictureRects[0].size(), 1u) << c.zoom;
        const PixelRect r = host.pictureRects[0][0];
        const int z = int(c.zoom);
        // Every changed screen pixel is inside, and at most a tile more on each side.
        const int left = plan.px + (20 - plan.sx) * z / 100, right = plan.px + (100 - plan.sx) * z / 100;
        // The redraw works in whole tiles, so its edges may lie up to one scaled tile outside the
        // changed columns. Tiles are 16 wide, so columns 20 to 99 touch those from 16 up to 112.
        const int tile = int(IndexTiles::kTile) * z / 100;
        // These two checks ask that nothing changed is left out, and the next two that not too
        // much is redrawn. The limits are cut to the visible part, because at 400 % the columns
        // can reach beyond it; the 2 allows for rounding when tile edges are scaled.
        EXPECT_LE(r.left, std::max(left, plan.x)) << c.zoom;
        EXPECT_GE(r.right, std::min(right, plan.x + plan.dw)) << c.zoom;
        EXPECT_GE(r.left, std::max(left - tile, plan.x) - 2) << c.zoom;
        EXPECT_LE(r.right, std::min(right + tile, plan.x + plan.dw) + 2) << c.zoom;
        // The cycling colours are on every line, so the tiles join into one rectangle of the full
        // visible height.
        EXPECT_EQ(r.top, plan.y) << c.zoom;
        EXPECT_EQ(r.bottom, plan.y + plan.dh) << c.zoom;
    }
    // Scrolled to the right at 400 %: the cycling columns are out of view, nothing is redrawn.
    viewer.SetZoom(400);
    Paint(500, 300);
    // Stops at the right edge. The picture is 1280 wide and the view at most 500, so it starts at
    // screen column 780 or later, which is picture column 195, well past the last touched tile.
    viewer.Pan(-1000, 0);
    Paint(500, 300);
    host.pictureRects.clear();
    const int before = host.invalidations;
    viewer.TimerTick(timer);
    ASSERT_EQ(host.pictureRects.size(), 1u);
    // The tick still reports, but with an empty list, and that must not be taken as a reason to
    // redraw the whole window.
    EXPECT_TRUE(host.pictureRects[0].empty());
    EXPECT_EQ(host.invalidations, before);
}

TEST(IndexTiles, TouchedTilesJoinAlongRowsAndDown)
{
    // 64 x 48: index 7 in a block at (20..35, 0..31) and a dot at (60, 40); index 3 everywhere else.
    std::vector<uint8_t> indices(64 * 48, 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 20; x < 36; ++x)
            indices[size_t(y * 64 + x)] = 7;
    indices[40 * 64 + 60] = 7;
    IndexTiles tiles;
    tiles.Build(indices.data(), 64, 48);
    struct Case {
        std::vector<int> changed;
        std::vector<PixelRect> expected;
    };
    // Tiles are 16 x 16, and right and bottom are exclusive. Columns 20 to 35 touch the tiles from
    // 16 to 48, joined into one rectangle two tiles high; the dot's tile meets it only at a corner
    // and stays separate. Index 3 occurs in each tile, so all join into one. Index 5 occurs
    // nowhere, which gives the same as no change at all.
    const Case cases[] = {
        {{7}, {PixelRect{16, 0, 48, 32}, PixelRect{48, 32, 64, 48}}},
        {{3}, {PixelRect{0, 0, 64, 48}}},
        {{5}, {}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::array<bool, 256> changed{};
        for (int i : c.changed)
            changed[size_t(i)] = true;
        // An empty list has no first index to print, so -1 stands for it in the message.
        EXPECT_EQ(tiles.Touched(changed), c.expected) << (c.changed.empty() ? -1 : c.changed[0]);
    }
}

}  // namespace
