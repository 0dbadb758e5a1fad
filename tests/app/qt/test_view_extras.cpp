// The main window's grid of thumbnails, full screen, dragging, Ctrl+wheel,
// recent files, and colour cycling drawn from zoomed indexes.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QListWidget>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include <sys/stat.h>

#include <cstdlib>

#include "PictureFixtures.h"
#include "TestWindow.h"
#include "app/qt/PictureGrid.h"
#include "app/qt/ThumbnailCache.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

// Points XDG_CACHE_HOME at a directory of its own for the length of each test and puts the old
// value back afterwards. The counts of decoded and cached thumbnails below rely on a cache that
// starts empty.
class ViewExtras : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::InitClassesOnce();
        // Every thumbnail goes into this test's own cache.
        const char* old = std::getenv("XDG_CACHE_HOME");
        // The value is copied because setenv may invalidate the pointer that getenv returned. An
        // empty optional records that the variable was not set at all, which is not the same as
        // set to an empty string, so TearDown can tell which state to restore.
        oldCache = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (oldCache)
            setenv("XDG_CACHE_HOME", oldCache->c_str(), 1);
        else
            unsetenv("XDG_CACHE_HOME");
    }
    // The path is made absolute because the thumbnail cache is keyed by the file's URI and the
    // folder test builds that URI from this path. With ranges null the picture has no colour
    // cycling.
    std::filesystem::path Picture(const std::string& name, const std::vector<DegasAnimation>* ranges = nullptr)
    {
        const auto path = std::filesystem::absolute(dir / name);
        testsupport::WriteFile(path, MakeDegasPicture(0, DistinctPalette(), ranges));
        return path;
    }
    static std::vector<std::string> Names(QListWidget* list)
    {
        std::vector<std::string> names;
        for (int i = 0; i < list->count(); ++i)
            names.push_back(list->item(i)->text().toStdString());
        return names;
    }
    // qWaitFor runs the event loop while it waits, so finished thumbnails can reach the grid. A
    // failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // their own test as well.
    static void WaitForThumbnails(PictureGrid* grid)
    {
        ASSERT_TRUE(QTest::qWaitFor([grid] { return grid->pending() == 0; }, 20000));
    }

    TempDir dir;
    TempDir cache;
    std::optional<std::string> oldCache;
};

TEST_F(ViewExtras, PicturesInFolderShowsTheFolderFromTheShownPictureAndSharesTheCache)
{
    Picture("a.pi1");
    const auto b = Picture("b.pi1");
    Picture("c.pi1");
    testsupport::WriteFile(dir / "readme.txt", std::vector<uint8_t>(100, 'x'));
    Window win({"quorrel", b.string()});
    win.Show();
    Window::Settle();
    ASSERT_TRUE(win.w.viewer().shown());
    win.w.action(kCmdPicturesInFolder)->trigger();
    PictureGrid* grid = win.w.pictureGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_NO_FATAL_FAILURE(WaitForThumbnails(grid));
    // The shown picture first, then the steps of Space; no place for the text file.
    EXPECT_EQ(Names(grid->list()), (std::vector<std::string>{"b.pi1", "c.pi1", "a.pi1"}));
    // The cache began empty, so all three pictures had to be decoded. The text file counts in
    // neither number.
    EXPECT_EQ(grid->decoded(), 3);
    EXPECT_EQ(grid->fromCache(), 0);
    // The middle of the icon must have the colour of the middle of the picture: (160, 100) in a
    // bitmap 320 wide is index 100 * 320 + 160 = 32160. The mask drops the alpha byte.
    EXPECT_EQ(grid->list()->item(0)->icon().pixmap(128, 128).toImage().pixel(64, 64) & 0xFFFFFF,
              win.w.viewer().state().displayBitmap->pixels()[100 * 320 + 160] & 0xFFFFFF);

    // In the desktop's cache: normal/<md5 of the URI>.png with the URI and the modification time.
    const QString uri = "file://" + QString::fromStdString(b.string());
    const QString md5 = QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex();
    const QString cached = QString::fromStdString(cache.path().string()) + "/thumbnails/normal/" + md5 + ".png";
    const QImage stored(cached, "PNG");
    ASSERT_FALSE(stored.isNull()) << cached.toStdString();
    EXPECT_EQ(stored.text("Thumb::URI"), uri);
    struct stat st {};
    ASSERT_EQ(stat(b.c_str(), &st), 0);
    EXPECT_EQ(stored.text("Thumb::MTime").toLongLong(), int64_t(st.st_mtime));
    // 320 x 200 is scaled by 0.4 so that the longer side becomes 128: 320 * 0.4 = 128 and 200 *
    // 0.4 = 80.
    EXPECT_EQ(stored.size(), QSize(128, 80));
    // Nothing else is written there: three thumbnails, no temporaries, no failure records.
    size_t files = 0;
    // is_regular_file() adds 1 for a file and 0 for a directory, so the folders of the cache do
    // not count.
    for (const auto& e : std::filesystem::recursive_directory_iterator(cache.path()))
        files += e.is_regular_file();
    EXPECT_EQ(files, 3u);

    // A file that appears joins the grid in its place.
    Picture("b2.pi1");
    // Both conditions are needed: the new row can be in the list while its thumbnail is still
    // being made.
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->list()->count() == 4 && grid->pending() == 0; }, 20000));
    EXPECT_EQ(Names(grid->list()), (std::vector<std::string>{"b.pi1", "b2.pi1", "c.pi1", "a.pi1"}));

    // Enter opens the current item.
    grid->list()->setCurrentRow(2);
    QTest::keyClick(grid->list(), Qt::Key_Return);
    Window::Settle();
    EXPECT_EQ(win.w.viewer().state().fullPath.filename(), "c.pi1");

    // Asked for again, the grid starts at the picture shown now.
    win.w.action(kCmdPicturesInFolder)->trigger();
    // The command reuses the open grid and only reorders it, starting at c.pi1 and wrapping round
    // to the pictures before it.
    EXPECT_EQ(win.w.pictureGrid(), grid);
    EXPECT_EQ(Names(grid->list()), (std::vector<std::string>{"c.pi1", "a.pi1", "b.pi1", "b2.pi1"}));
    EXPECT_EQ(grid->list()->currentRow(), 0);

    // A second grid takes every thumbnail from the cache.
    delete grid;
    // After the delete the old pointer dangles, so the grid is fetched from the window again. The
    // new grid counts from zero, which makes the two counters below speak for this grid alone.
    win.w.action(kCmdPicturesInFolder)->trigger();
    grid = win.w.pictureGrid();
    ASSERT_NO_FATAL_FAILURE(WaitForThumbnails(grid));
    EXPECT_EQ(Names(grid->list()), (std::vector<std::string>{"c.pi1", "a.pi1", "b.pi1", "b2.pi1"}));
    EXPECT_EQ(grid->fromCache(), 4);
    EXPECT_EQ(grid->decoded(), 0);
    // A double click opens one too.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(grid));
    // A list view lays its items out lazily. Forcing the layout first gives visualItemRect the
    // cell's real place.
    grid->list()->doItemsLayout();
    Window::Settle();
    const QRect cell = grid->list()->visualItemRect(grid->list()->item(1));
    // Item views take mouse events on their viewport, and visualItemRect is in viewport
    // coordinates too. The single click comes first, as in a real double click.
    QTest::mouseClick(grid->list()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->list()->viewport(), Qt::LeftButton, {}, cell.center());
    Window::Settle();
    EXPECT_EQ(win.w.viewer().state().fullPath.filename(), "a.pi1");
}

TEST_F(ViewExtras, ThumbnailOfAChangedFileIsMadeAgain)
{
    const auto a = Picture("a.pi1");
    // The pixels are left uninitialised, as the test only asks whether an image comes back, not
    // what it shows.
    const auto thumbnail = QImage(8, 5, QImage::Format_RGB888);
    ASSERT_TRUE(WriteCachedThumbnail(a, 1000, thumbnail));
    EXPECT_FALSE(ReadCachedThumbnail(a, 1000).isNull());
    // The modification time is passed in by hand, so one second more stands for a changed file:
    // the entry stored for 1000 must not be returned for 1001.
    EXPECT_TRUE(ReadCachedThumbnail(a, 1001).isNull());
    EXPECT_TRUE(ReadCachedThumbnail(std::filesystem::absolute(dir / "other.pi1"), 1000).isNull());
    // The space becomes %20 and the # becomes %23, while the slashes stay as they are. An
    // unescaped # would begin a URI's fragment.
    EXPECT_EQ(ThumbnailUri("/tmp/a b#.pi1"), "file:///tmp/a%20b%23.pi1");
}

TEST_F(ViewExtras, F11GoesFullScreenAndEscComesBack)
{
    Window win({"quorrel", Picture("a.pi1").string()});
    win.Show();
    Window::Settle();
    QTest::keyClick(&win.w, Qt::Key_F11);
    Window::Settle();
    // Window states are flags that can be combined, so full screen is tested as a bit and not by
    // equality.
    EXPECT_TRUE(win.w.windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(win.w.action(kCmdFullScreen)->isChecked());
    QTest::keyClick(&win.w, Qt::Key_Escape);
    Window::Settle();
    EXPECT_FALSE(win.w.windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(win.w.isVisible()) << "Esc left full screen, it did not exit";
}

TEST_F(ViewExtras, DragPansAndCtrlWheelZoomsAroundTheMouse)
{
    Window win({"quorrel", Picture("a.pi1").string()});
    win.Show();
    Window::Settle();
    ImageView* view = win.w.imageView();
    const Viewer& viewer = win.w.viewer();
    win.w.action(kCmdZoom200)->trigger();
    Window::Settle();
    // Ctrl+wheel up at (100, 100): 400 %, and the same picture pixel under the mouse.
    auto underMouse = [&] {
        // Maps the client point (100, 100) back to a picture pixel: its distance from the
        // picture's left edge px, divided by the zoom, plus the first visible column sx. With px 0
        // and sx 0 at 200 %, that is 100 * 100 / 200 = column 50; at 400 % the same column needs
        // sx 25, as 25 + 25 = 50.
        const QRect client = view->clientRect();
        const PaintPlan p = win.w.viewer().PreparePaint(client.width(), client.height());
        const int zoom = int(viewer.state().zoom);
        return QPoint(p.sx + (100 - p.px) * 100 / zoom, p.sy + (100 - p.py) * 100 / zoom);
    };
    const QPoint before = underMouse();
    const QPoint at(100, 100);
    // An angle delta of 120 is one notch of a common mouse wheel, turned away from the user, so
    // this is exactly one zoom step.
    QWheelEvent wheel(QPointF(at), view->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    Window::Settle();
    EXPECT_EQ(viewer.state().zoom, 400u);
    EXPECT_EQ(underMouse(), before);
    // The drag below needs something to scroll: at 400 % the picture is 1280 wide and must exceed
    // the client area.
    ASSERT_TRUE(view->horizontalBar()->isVisible());

    // Dragging by (-50, -40) scrolls by (50, 40).
    const int h = viewer.state().hScroll.pos, v = viewer.state().vScroll.pos;
    // Qt gives a move event no button of its own; the held button appears only in buttons. For the
    // release it is the other way round, so its caller passes NoButton there.
    auto send = [view](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), view->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &e);
    };
    send(QEvent::MouseButtonPress, {300, 200}, Qt::LeftButton);
    // Two moves show that the scroll follows the distance from the press. The last point is 50
    // left of it; adding up both offsets would scroll by 40 + 50 = 90 instead.
    send(QEvent::MouseMove, {260, 170}, Qt::LeftButton);
    send(QEvent::MouseMove, {250, 160}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {250, 160}, Qt::NoButton);
    Window::Settle();
    EXPECT_EQ(viewer.state().hScroll.pos, h + 50);
    EXPECT_EQ(viewer.state().vScroll.pos, v + 40);
    // The scroll bar widget has to agree with the viewer's own position, not just the state
    // checked above.
    EXPECT_EQ(view->horizontalBar()->value(), h + 50);
}

TEST_F(ViewExtras, ZoomToFitFollowsTheWindowSize)
{
    Window win({"quorrel", Picture("a.pi1").string()});
    win.Show();
    Window::Settle();
    QTest::keyClick(&win.w, Qt::Key_F);
    Window::Settle();
    EXPECT_TRUE(win.w.action(kCmdZoomToFit)->isChecked());
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{664, 520}, Size{1400, 1000}, Size{400, 300}}) {
        win.w.resize(size.w, size.h);
        Window::Settle();
        win.w.imageView()->repaint();
        const QRect client = win.w.imageView()->clientRect();
        const uint32_t zoom = win.w.viewer().state().zoom;
        // The largest whole step that fits: the picture fits, the next step would not.
        EXPECT_FALSE(win.w.imageView()->horizontalBar()->isVisible()) << size.w;
        EXPECT_FALSE(win.w.imageView()->verticalBar()->isVisible()) << size.w;
        EXPECT_LE(int(ZoomedSize(320, zoom)), client.width()) << size.w;
        EXPECT_LE(int(ZoomedSize(200, zoom)), client.height()) << size.w;
        // From 100 % upwards a step is a whole 100, below it a doubling. In a client area of 650 x
        // 450, for example, 200 % gives 640 x 400 and fits, while 300 % would be 960 wide. One
        // side that no longer fits is enough.
        const uint32_t larger = zoom >= 100 ? zoom + 100 : zoom * 2;
        EXPECT_TRUE(int(ZoomedSize(320, larger)) > client.width() || int(ZoomedSize(200, larger)) > client.height())
            << size.w;
        // At 100 % the status text has no zoom note, so only the plain size can be looked for.
        EXPECT_TRUE(win.status(0).contains(zoom == 100 ? "320 x 200" : "zoomed")) << size.w;
    }
}

TEST_F(ViewExtras, RecentFilesInTheFileMenu)
{
    const auto a = Picture("a.pi1");
    const auto b = Picture("b.pi1");
    Window win({"quorrel", a.string()});
    win.Show();
    Window::Settle();
    // The picture from the command line enters the list too. The entries' command ids follow one
    // another from kCmdRecentFile1, and unused ones are hidden.
    EXPECT_TRUE(win.w.action(kCmdRecentFile1)->isVisible());
    EXPECT_FALSE(win.w.action(kCmdRecentFile1 + 1)->isVisible());
    win.answers.push_back(FileDialogResult{b, 0});
    win.w.action(kCmdOpenFile)->trigger();
    EXPECT_TRUE(win.w.action(kCmdRecentFile1)->text().contains("b.pi1"));
    EXPECT_TRUE(win.w.action(kCmdRecentFile1 + 1)->text().contains("a.pi1"));
    // Opening the second entry moves it to the top instead of listing it twice.
    win.w.action(kCmdRecentFile1 + 1)->trigger();
    EXPECT_EQ(win.w.viewer().state().fullPath, a);
    EXPECT_TRUE(win.w.action(kCmdRecentFile1)->text().contains("a.pi1"));
}

TEST_F(ViewExtras, CyclingChangesTheColourTableOfTheZoomedIndexesOnly)
{
    const std::vector<DegasAnimation> ranges = {{1, 4, 2, 127}};
    Window win({"quorrel", Picture("anim.pi1", &ranges).string()});
    win.Show();
    Window::Settle();
    win.w.action(kCmdZoom400)->trigger();
    Window::Settle();
    ImageView* view = win.w.imageView();
    view->repaint();
    const int builds = view->scaledBuilds();
    // Proves that this zoom does draw from scaled indexes. With 0 builds the comparison after the
    // ticks would hold without testing anything.
    ASSERT_GT(builds, 0);
    const uint32_t timer = win.w.viewer().state().cycling.timerSlots[0].timerId;
    for (int tick = 0; tick < 6; ++tick) {
        // Calling the tick by hand moves the colours on without waiting for the clock, and
        // repaint() draws at once instead of queuing a paint.
        win.w.viewer().TimerTick(timer);
        view->repaint();
        // What is on the screen is the bitmap in the colours of this tick.
        const QImage shot = view->grab().toImage();
        const QRect client = view->clientRect();
        const PaintPlan plan = win.w.viewer().PreparePaint(client.width(), client.height());
        const DisplayBitmap& bitmap = *win.w.viewer().state().displayBitmap;
        for (const QPoint p : {QPoint(0, 0), QPoint(25, 3), QPoint(60, 40), QPoint(99, 80)}) {
            // At 400 % a picture pixel covers 4 x 4 screen pixels, and the + 1 lands inside that
            // block, clear of its edge. With plan.px, plan.py, plan.sx and plan.sy all 0, the
            // point (25, 3) is read at (101, 13).
            const QPoint screen(plan.px + (p.x() - plan.sx) * 4 + 1, plan.py + (p.y() - plan.sy) * 4 + 1);
            if (!QRect(plan.x, plan.y, plan.dw, plan.dh).contains(screen))
                continue;
            EXPECT_EQ(shot.pixel(screen) & 0xFFFFFF, bitmap.pixels()[p.y() * 320 + p.x()] & 0xFFFFFF) << tick;
        }
    }
    EXPECT_EQ(view->scaledBuilds(), builds) << "ticks change the colours, not the zoomed indexes";
    // A scroll to other picture columns makes them again.
    QTest::keyClick(&win.w, Qt::Key_End);
    // The repaint follows the scroll, and the two together may cost one build only.
    view->repaint();
    EXPECT_EQ(view->scaledBuilds(), builds + 1);
}

}  // namespace
