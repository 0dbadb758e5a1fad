/*
 * Drives the viewer's main window with key clicks, menu actions and hand-made events, then checks
 * window titles, status texts, grabbed pixels and the viewer's state. The tests build their own
 * Window on top of a shared fixture, which supplies a temporary directory and a small DEGAS
 * picture. File dialogs are scripted: a test pushes its reply to win.answers before the command
 * that asks, and afterwards reads what was asked in win.requests and which messages appeared in
 * win.boxes. Layout, painting and timers depend on the event loop, so many checks come after
 * Window::Settle() or a short wait.
 */
#include <gtest/gtest.h>

#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <thread>

#include "PictureFixtures.h"
#include "app/qt/Dialogs.h"
#include "TestWindow.h"
#include "app/qt/MainWindow.h"
#include "support/AniWriter.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

// GoogleTest builds a new fixture object for each test, so files written to dir by one test are
// not seen by the next through this member.
class QtViewer : public testing::Test {
protected:
    // Runs before the test body, and so before the test builds its Window or opens a picture.
    void SetUp() override { testsupport::InitClassesOnce(); }
    // The name matters to callers, because the window title and the name proposed for saving are
    // derived from it. A test that needs two pictures at once must pass different names, since
    // calls with the same name give the same path.
    std::filesystem::path Picture(const std::string& name = "pic.pi1")
    {
        const auto path = dir / name;
        testsupport::WriteFile(path, MakeDegasPicture(0, DistinctPalette()));
        return path;
    }
    TempDir dir;
};

TEST_F(QtViewer, MainWindowMenusToolbarAndStartState)
{
    Window win;
    win.Show();
    MainWindow& w = win.w;
    EXPECT_EQ(w.windowTitle(), "Quorrel");
    EXPECT_EQ(w.size(), QSize(664, 520));

    // Every item of the table, with its text and key.
    for (const MenuEntry& e : MenuBarEntries())
        if (e.kind == MenuEntry::Item) {
            // Stops the test here if a table entry has no action, because the next lines
            // dereference it.
            ASSERT_NE(w.action(e.command), nullptr) << e.command;
            EXPECT_EQ(w.action(e.command)->text(), QString(e.text));
            EXPECT_EQ(w.action(e.command)->isCheckable(), e.checkable) << e.text;
        }
    QStringList titles;
    for (QAction* a : w.menuBar()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&Image", "&Options", "&View", "Help"}));

    // Five buttons with their tooltips; Close, Save and Information greyed.
    const QList<QAction*> buttons = w.toolBar()->actions();
    // Has to be a fatal check, because the loop below indexes both the button list and tips up to
    // 4.
    ASSERT_EQ(buttons.size(), 5);
    const char* tips[] = {"Open file...", "Close display", "Save as...", "Image information", "Help"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(buttons[i]->toolTip(), tips[i]);
        EXPECT_FALSE(buttons[i]->icon().isNull());
    }
    for (int c : {kCmdCloseDisplay, kCmdSaveAs, kCmdImageInformation}) {
        // Looks at the button itself and not only at its action, so a button that fails to follow
        // its action's state is noticed. The cast gives null if the action has no tool button in
        // the toolbar.
        auto* button = qobject_cast<QToolButton*>(w.toolBar()->widgetForAction(w.action(c)));
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isEnabled()) << c;
    }
    EXPECT_TRUE(w.toolBar()->widgetForAction(w.action(kCmdOpenFile))->isEnabled());
    EXPECT_TRUE(w.action(kCmdStatusBar)->isChecked());
    EXPECT_TRUE(w.action(kCmdAnimations)->isChecked());
    // Without a picture the animation choice stays checked but cannot be changed.
    EXPECT_FALSE(w.action(kCmdAnimations)->isEnabled());
    EXPECT_TRUE(w.action(kCmdZoom100)->isChecked());

    // The trackbar takes the rest of the toolbar row; the status bar has four equal parts.
    EXPECT_EQ(w.trackbar()->geometry().left(), w.toolBar()->geometry().right() + 1);
    // QRect::right() is the last pixel inside the rectangle, left + width - 1, so 1 is added to
    // compare it with a width.
    EXPECT_EQ(w.trackbar()->geometry().right() + 1, w.centralWidget()->width());
    const int cw = w.centralWidget()->width();
    for (int k = 0; k < 4; ++k) {
        QWidget* part = w.statusBarWidget()->findChild<QWidget*>(QString("statusPart%1").arg(k));
        ASSERT_NE(part, nullptr);
        // Multiplying before dividing spreads the rounding over the parts. A width of 664 gives
        // left edges 0, 166, 332 and 498; a width of 663 gives 0, 165, 331 and 497.
        EXPECT_EQ(part->geometry().left(), cw * k / 4);
    }
}

TEST_F(QtViewer, CommandLinePictureOpensWhenTheWindowIsActivated)
{
    const auto path = Picture("from command line.pi1");
    // As in argv, the first entry is the program name and the picture follows it.
    Window win({"quorrel", path.string()});
    // Building the window must not open the picture yet. That happens only once the window is
    // shown and activated, which is why the activation is awaited below.
    EXPECT_FALSE(win.w.viewer().shown());
    win.Show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&win.w));
    Window::Settle();
    EXPECT_TRUE(win.w.viewer().shown());
    EXPECT_EQ(win.w.windowTitle(), "Quorrel - from command line.pi1");
    EXPECT_EQ(win.status(0), "320 x 200 x 16");
    // 2 bytes for the resolution, 16 palette words of 2 bytes, and 320 x 200 pixels at 4 bits: 2 +
    // 32 + 32,000 = 32,034.
    EXPECT_EQ(win.status(1), "32,034 bytes");
    EXPECT_EQ(win.status(2), "Non-animated");
    EXPECT_EQ(win.status(3), "1 : 1 aspect ratio");
    EXPECT_TRUE(win.boxes.isEmpty());
}

TEST_F(QtViewer, DropOpensTheFirstFile)
{
    Window win;
    win.Show();
    const auto first = Picture("first.pi1");
    const auto second = Picture("second.pi1");
    // The drag and drop events keep only a pointer to this object, so it has to live until both
    // have been delivered.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(first.string())),
                  QUrl::fromLocalFile(QString::fromStdString(second.string()))});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&win.w, &enter);
    // In a real drag the drop only follows an accepted enter event. Here the drop is sent
    // directly, so acceptance needs its own check.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&win.w, &drop);
    Window::Settle();
    // Both files are valid pictures, so the title tells which of the two was taken.
    EXPECT_EQ(win.w.windowTitle(), "Quorrel - first.pi1");
}

TEST_F(QtViewer, LowerCaseOOpensTheDialogAndShiftODoesNot)
{
    Window win;
    win.Show();
    // The reply is queued before any key is sent. It also serves the Shift+O check: if that key
    // opened the dialog, the request would be recorded and the next check would fail.
    win.answers.push_back(FileDialogResult{Picture(), 0});
    // Shift+O types "O".
    QKeyEvent shiftO(QEvent::KeyPress, Qt::Key_O, Qt::ShiftModifier, "O");
    // sendEvent delivers the event before it returns, so the list of requests can be checked at
    // once.
    QApplication::sendEvent(&win.w, &shiftO);
    EXPECT_TRUE(win.requests.empty());
    QTest::keyClick(&win.w, Qt::Key_O);
    ASSERT_EQ(win.requests.size(), 1u);
    EXPECT_EQ(win.requests[0].title, "Open picture file");
    EXPECT_TRUE(win.w.viewer().shown());
    EXPECT_TRUE(win.enabled(kCmdCloseDisplay));
    EXPECT_TRUE(win.w.toolBar()->widgetForAction(win.w.action(kCmdSaveAs))->isEnabled());

    // The menu item does the same.
    win.w.action(kCmdOpenFile)->trigger();
    // Counts requests over the whole test: one from the key o and one from the menu item.
    EXPECT_EQ(win.requests.size(), 2u);
    // c closes.
    QTest::keyClick(&win.w, Qt::Key_C);
    EXPECT_FALSE(win.w.viewer().shown());
    EXPECT_EQ(win.w.windowTitle(), "Quorrel");
}

TEST_F(QtViewer, KeypadAndMainKeyboardPlusEqualsAndMinusZoom)
{
    Window win;
    win.Show();
    win.w.viewer().OpenPicture(Picture());
    // The steps below are relative, so the test relies on starting at 100. The zoom then runs 200,
    // 100, 200, 400, 200, 100.
    ASSERT_EQ(win.w.viewer().state().zoom, 100u);
    QTest::keyClick(&win.w, Qt::Key_Plus, Qt::KeypadModifier);
    EXPECT_EQ(win.w.viewer().state().zoom, 200u);
    EXPECT_EQ(win.status(0), "320 x 200 x 16  (zoomed to 640 x 400)");
    QTest::keyClick(&win.w, Qt::Key_Minus, Qt::KeypadModifier);
    EXPECT_EQ(win.w.viewer().state().zoom, 100u);
    // The main keyboard: + typed with Shift, and = on the same key without it.
    QTest::keyClick(&win.w, Qt::Key_Plus, Qt::ShiftModifier);
    EXPECT_EQ(win.w.viewer().state().zoom, 200u);
    // The equals key must zoom in just as plus does, so that Shift is not needed on the main
    // keyboard.
    QTest::keyClick(&win.w, Qt::Key_Equal);
    EXPECT_EQ(win.w.viewer().state().zoom, 400u);
    QTest::keyClick(&win.w, Qt::Key_Minus);
    EXPECT_EQ(win.w.viewer().state().zoom, 200u);
    QTest::keyClick(&win.w, Qt::Key_Minus);
    EXPECT_EQ(win.w.viewer().state().zoom, 100u);
}

TEST_F(QtViewer, HidingTheStatusBarShrinksTheWindowNotTheImage)
{
    Window win;
    win.Show();
    MainWindow& w = win.w;
    const int height = w.height();
    const int imageHeight = w.imageView()->height();
    // Read while the bar is visible, together with the two heights above, so that the later
    // comparisons use the layout from before the change.
    const int barHeight = w.statusBarWidget()->barHeight();
    QTest::keyClick(&w, Qt::Key_B);
    Window::Settle();
    EXPECT_FALSE(w.statusBarWidget()->isVisible());
    EXPECT_FALSE(w.action(kCmdStatusBar)->isChecked());
    // The window gives up exactly the bar's height. If the window kept its size, the layout would
    // hand that room to the image view and the next check would fail.
    EXPECT_EQ(w.height(), height - barHeight);
    EXPECT_EQ(w.imageView()->height(), imageHeight);
    w.action(kCmdStatusBar)->trigger();
    Window::Settle();
    EXPECT_TRUE(w.statusBarWidget()->isVisible());
    EXPECT_TRUE(w.action(kCmdStatusBar)->isChecked());
    // Showing the bar again must restore the first height, so hiding and showing it repeatedly
    // does not make the window creep.
    EXPECT_EQ(w.height(), height);
    EXPECT_EQ(w.imageView()->height(), imageHeight);
}

TEST_F(QtViewer, UnknownFileShowsTheErrorBoxAndEmptiesTheViewer)
{
    Window win;
    win.Show();
    // A picture is opened first so that the test can tell an emptied viewer from one that never
    // held anything.
    win.w.viewer().OpenPicture(Picture());
    const auto junk = dir / "junk.dat";
    testsupport::WriteFile(junk, std::vector<uint8_t>(64, 0x42));
    win.answers.push_back(FileDialogResult{junk, 0});
    win.w.action(kCmdOpenFile)->trigger();
    ASSERT_EQ(win.boxes.size(), 1);
    // The message is the full path, three line breaks and then the reason.
    EXPECT_EQ(win.boxes[0], QString::fromStdString(junk.string()) + "\n\n\nThis file has an unknown format.");
    EXPECT_EQ(win.w.windowTitle(), "Quorrel");
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(win.status(k), "");
    EXPECT_FALSE(win.enabled(kCmdCloseDisplay));
    EXPECT_FALSE(win.enabled(kCmdImageInformation));
    EXPECT_FALSE(win.w.toolBar()->widgetForAction(win.w.action(kCmdSaveAs))->isEnabled());
}

// The colour of the image window at a point.
QRgb ShownAt(MainWindow& w, QPoint p) { return w.imageView()->grab().toImage().pixel(p) & 0xFFFFFF; }

TEST_F(QtViewer, EmptyWindowShowsTheTileAndAPictureTheDarkRedSurround)
{
    Window win;
    win.Show();
    const QImage empty = win.w.imageView()->grab().toImage();
    // The 64 x 64 tile repeats.
    EXPECT_EQ(empty.pixel(5, 7), empty.pixel(69, 71));
    // The tile must differ from the surround colour at this point, otherwise the check after
    // opening a picture could not tell the two backgrounds apart.
    EXPECT_NE(empty.pixel(5, 7) & 0xFFFFFF, 0x400000u);
    win.w.viewer().OpenPicture(Picture());
    Window::Settle();
    // At 100 % the 320 x 200 picture is smaller than the view and is drawn away from its corner,
    // so (2, 2) lies outside the picture.
    EXPECT_EQ(ShownAt(win.w, QPoint(2, 2)), 0x400000u);
    EXPECT_FALSE(win.w.imageView()->horizontalBar()->isVisible());
}

TEST_F(QtViewer, CyclingPictureChangesItsShownColoursAfterTicks)
{
    Window win;
    win.Show();
    // Delay 127 gives the shortest period, (12803 - 12700) / 6 = 17 ms. A
    // long range (15 colours) makes it unlikely that a busy machine samples
    // the colour only when it has come round to where it started.
    const std::vector<DegasAnimation> ranges = {{1, 15, 2, 127}};
    const auto path = dir / "anim.pi1";
    testsupport::WriteFile(path, MakeDegasPicture(0, DistinctPalette(), &ranges));
    ASSERT_EQ(win.w.viewer().OpenPicture(path), 1);
    Window::Settle();
    EXPECT_EQ(win.status(2), "Animated");
    // The plan gives the picture's top left corner within the view, so the sampled point follows
    // the centring and does not depend on fixed window coordinates.
    const PaintPlan plan = win.w.viewer().PreparePaint(win.w.imageView()->clientRect().width(),
                                                       win.w.imageView()->clientRect().height());
    const QPoint index1(plan.x + 30, plan.y + 10);  // pixels 20..39 have colour 1
    const QRgb before = ShownAt(win.w, index1);
    QRgb after = before;
    // Polls up to 50 times with 20 ms between samples, about one second in all, and leaves at the
    // first change. qWait runs the event loop, without which the colour timer could not fire.
    for (int i = 0; i < 50 && after == before; ++i) {
        QTest::qWait(20);
        after = ShownAt(win.w, index1);
    }
    EXPECT_NE(after, before);
    // Stopped: the starting colours come back.
    QTest::keyClick(&win.w, Qt::Key_N);
    EXPECT_EQ(win.status(2), "Animated (stopped)");
    // The comparison is with the colour sampled before the loop, so stopping has to undo the
    // cycling and not merely freeze it.
    EXPECT_EQ(ShownAt(win.w, index1), before);
}

TEST_F(QtViewer, AnimationFramesAdvanceWithTheirDelaysAndSaveAsWritesTheShownFrame)
{
    Window win;
    win.Show();
    // Frames of 10 VBLs: 200 ms each.
    const auto path = dir / "walk.ani";
    testsupport::WriteFile(path, testsupport::MakeNeoAnimation(3, 10));
    // Started before the picture is opened, so the measured time includes the opening and can only
    // be longer than the time the frames have been on show. The lower limits below stay valid on a
    // slow machine.
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(win.w.viewer().OpenPicture(path), 1);
    Window::Settle();
    EXPECT_EQ(win.status(2), "Frame 1 of 3");
    EXPECT_TRUE(win.enabled(kCmdAnimations));
    EXPECT_TRUE(win.enabled(kCmdSaveAnimation));
    const PaintPlan plan = win.w.viewer().PreparePaint(win.w.imageView()->clientRect().width(),
                                                       win.w.imageView()->clientRect().height());
    const QPoint inside(plan.x + 5, plan.y + 5);  // below the top line, which stays black
    EXPECT_EQ(ShownAt(win.w, inside), 0x111111u);

    // Each frame is shown for its delay, then the next: frame k + 1 comes no
    // sooner than k delays after the open (Qt's coarse timers may fire up to
    // 5 % early; a busy machine only makes them later).
    qint64 delays = 0;
    for (const char* next : {"Frame 2 of 3", "Frame 3 of 3"}) {
        // The sum grows to 200 and then 400 ms, which makes the lower limits 190 and 380 ms after
        // the 5 % allowance.
        delays += 200;
        // Ends at the expected text, or 5 seconds after the frame was due, so an animation that
        // stands still fails the test and does not hang it.
        while (win.status(2) != next && clock.elapsed() < delays + 5000)
            QTest::qWait(5);
        ASSERT_EQ(win.status(2), next);
        EXPECT_GE(clock.elapsed(), delays * 95 / 100) << next;
    }
    Window::Settle();

    // Stopped, the frame shown stays; Save as writes it.
    QTest::keyClick(&win.w, Qt::Key_N);
    // The frame number is read and not assumed, because the animation may have moved on between
    // the loop and the key.
    const QString stopped = win.status(2);
    EXPECT_TRUE(stopped.endsWith(" of 3 (stopped)")) << stopped.toStdString();
    const ImgDesc& shown = win.w.viewer().state().picture.desc;
    const testsupport::RgbImage frame = testsupport::DescToRgb(shown);
    // Index of the red byte of pixel (5, 1): one full row plus 5 pixels, 3 bytes each. With a
    // width of 320 that is 975. Row 1 is used because the top row stays black.
    const uint32_t level = frame.rgb[(size_t(1) * frame.width + 5) * 3];
    // Multiplying by 0x010101 copies the level into all three channels, so level 0x11 becomes
    // 0x111111.
    EXPECT_EQ(ShownAt(win.w, inside), 0x010101u * level);
    // Longer than one frame's 200 ms, so an animation that was still running would have changed
    // the status text.
    QTest::qWait(300);
    EXPECT_EQ(win.status(2), stopped);

    const auto out = dir / "frame.png";
    win.answers.push_back(FileDialogResult{out, 0});
    QTest::keyClick(&win.w, Qt::Key_S);
    std::string error;
    const auto png = testsupport::ReadPngRgb(out, &error);
    ASSERT_TRUE(png) << error;
    // -1 stands for no difference. The whole saved image is compared with the frame on show, not
    // just one pixel.
    EXPECT_EQ(testsupport::FirstDifference(*png, frame), -1);
    EXPECT_EQ(png->rgb[(size_t(1) * png->width + 5) * 3], level);
    EXPECT_TRUE(win.boxes.isEmpty());
}

TEST_F(QtViewer, SaveAsWritesAPngAndClosesTheProgressDialog)
{
    Window win;
    win.Show();
    ASSERT_EQ(win.w.viewer().OpenPicture(Picture()), 1);
    const auto out = dir / "saved.png";
    win.answers.push_back(FileDialogResult{out, 0});
    QTest::keyClick(&win.w, Qt::Key_S);
    ASSERT_EQ(win.requests.size(), 1u);
    // The proposal is the picture's file name without its extension.
    EXPECT_EQ(win.requests[0].proposedName, "pic");
    EXPECT_EQ(win.w.progressDialog(), nullptr);
    // Searches the application's windows as well, because progressDialog() being null does not
    // prove that the dialog has left the screen.
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && qobject_cast<ProgressDialog*>(top)) << "progress dialog still up";
    std::string error;
    const auto png = testsupport::ReadPngRgb(out, &error);
    ASSERT_TRUE(png) << error;
    EXPECT_EQ(testsupport::FirstDifference(*png, testsupport::DescToRgb(win.w.viewer().state().picture.desc)), -1);
    EXPECT_TRUE(win.boxes.isEmpty());
    EXPECT_TRUE(win.w.viewer().shown());
}

TEST_F(QtViewer, ProgressDialogShowsTheNameWhileColoursKeepCyclingAndEndsWithTheWork)
{
    Window win;
    win.Show();
    const std::vector<DegasAnimation> ranges = {{1, 4, 2, 127}};  // 17 ms
    const auto path = dir / "anim.pi1";
    testsupport::WriteFile(path, MakeDegasPicture(0, DistinctPalette(), &ranges));
    ASSERT_EQ(win.w.viewer().OpenPicture(path), 1);
    // Kept from before the dialog so that it can be compared once the work is done.
    const ColourTable before = win.w.viewer().state().colourTable;

    QString title, name;
    bool marquee = false;
    QPoint position, expected;
    // The dialog is inspected from a timer, because RunWithProgress does not return until the work
    // is over. At 50 ms the 300 ms job is still running. The locals captured by reference stay
    // alive, since the test is waiting inside that call.
    QTimer::singleShot(50, [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<ProgressDialog*>(top); d && d->isVisible()) {
                title = d->windowTitle();
                // Centred over the client area below the menu bar.
                const QWidget* client = win.w.centralWidget();
                position = d->pos();
                expected = client->mapToGlobal(
                    QPoint((client->width() - d->width()) / 2, (client->height() - d->height()) / 2));
                name = d->findChild<QLabel*>("outputName")->text();
                auto* bar = d->findChild<QProgressBar*>("marquee");
                // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator and
                // no percentage.
                marquee = bar->minimum() == 0 && bar->maximum() == 0;
            }
    });
    // The job sleeps for 300 ms. The timer above and the colour ticks can only run in that time if
    // the GUI thread goes on handling events and is not the one that sleeps.
    win.w.RunWithProgress("/tmp/out.png", [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
    EXPECT_EQ(title, "Creating. Please wait.");
    EXPECT_EQ(name, "/tmp/out.png");
    EXPECT_TRUE(marquee);
    EXPECT_EQ(position, expected);
    EXPECT_NE(win.w.viewer().state().colourTable, before);  // ticks came during the dialog
    EXPECT_EQ(win.w.progressDialog(), nullptr);

    // Work that ends before the dialog has appeared still ends it.
    bool watchdog = false;
    QTimer guard;
    guard.setSingleShot(true);
    // If the dialog misses the end of the work, this closes it after 5 seconds, so the fault shows
    // as a failed check and not as a test that never ends.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        watchdog = true;
        win.w.CloseProgressDialog();
    });
    // Has to be started before the call, because nothing after RunWithProgress runs until that
    // call returns.
    guard.start(5000);
    win.w.RunWithProgress("quick.png", [] {});
    EXPECT_FALSE(watchdog);
}

TEST_F(QtViewer, FailingSaveShowsTheErrorBox)
{
    Window win;
    win.Show();
    ASSERT_EQ(win.w.viewer().OpenPicture(Picture()), 1);
    // The directory "missing" is never created, so the output file cannot be opened for writing.
    win.answers.push_back(FileDialogResult{dir / "missing" / "saved.png", 0});
    win.w.action(kCmdSaveAs)->trigger();
    ASSERT_EQ(win.boxes.size(), 1);
    EXPECT_TRUE(win.boxes[0].endsWith('.'));
    EXPECT_EQ(win.w.progressDialog(), nullptr);
    // Unlike a successful save, which leaves the picture open, a failed one also empties the
    // viewer.
    EXPECT_FALSE(win.w.viewer().shown());
}

TEST_F(QtViewer, UnpackedFileDialogOnlyWithTheOption)
{
    const auto corpus = testsupport::CorpusDir();
    const auto packed = corpus / "packed" / "pp20pack" / "ppmtopi1_low16_best.pi1";
    if (corpus.empty() || !std::filesystem::exists(packed))
        GTEST_SKIP() << "corpus not present";
    Window win;
    win.Show();
    ASSERT_EQ(win.w.viewer().OpenPicture(packed), 1);
    // With the option off, opening a packed picture must not ask for anything. The same file is
    // opened again below with the option on, so only the option differs.
    EXPECT_TRUE(win.requests.empty());
    win.w.action(kCmdSaveUnpacked)->trigger();
    EXPECT_TRUE(win.w.action(kCmdSaveUnpacked)->isChecked());
    ASSERT_EQ(win.w.viewer().OpenPicture(packed), 1);
    ASSERT_EQ(win.requests.size(), 1u);
    // rfind with position 0 can match only at the very start, so a result of 0 means that the
    // title begins with this text. The size in it is that of the unpacked picture.
    EXPECT_EQ(win.requests[0].title.rfind("Save unpacked file   (32,034 bytes -- ", 0), 0u);
}

TEST_F(QtViewer, DocumentationWindowOpensFocusesAndClosesOnEsc)
{
    TempDir docs;
    testsupport::WriteFile(docs / "quorrel.txt", std::vector<uint8_t>{'H', 'e', 'l', 'l', 'o', '\n'});
    Window win({"quorrel"}, {docs / "quorrel.txt"});
    win.Show();
    QTest::keyClick(&win.w, Qt::Key_H);
    // QPointer turns null when the window is deleted. A plain pointer could dangle after Esc, and
    // the check for a closed window below could not be made.
    QPointer<DocWindow> doc = win.w.docWindow();
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->isVisible());
    EXPECT_EQ(doc->windowTitle(), "Quorrel Documentation - quorrel.txt");
    EXPECT_EQ(doc->parentWidget(), nullptr);
    EXPECT_EQ(doc->geometry().topLeft(), QPoint(32, 32));
    // A fixed-width font, and a line of 100 columns fits without wrapping or scrolling.
    EXPECT_TRUE(QFontInfo(doc->text()->font()).fixedPitch());
    EXPECT_EQ(doc->text()->lineWrapMode(), QTextEdit::NoWrap);
    // Room for 100 letters M plus 16 pixels. In a fixed-width font each column is as wide as the
    // M.
    EXPECT_GE(doc->text()->viewport()->width(),
              100 * QFontMetrics(doc->text()->font()).horizontalAdvance(QLatin1Char('M')) + 2 * 8);
    const QString text = doc->text()->toPlainText();
    EXPECT_TRUE(text.startsWith(QString::fromStdString("Quorrel\n" + VersionLine()))) << text.toStdString();
    EXPECT_TRUE(text.endsWith("Hello\n"));
    EXPECT_EQ(doc->text()->palette().color(QPalette::Base), QColor(Qt::black));
    QLabel* hint = doc->findChild<QLabel*>("docStatus");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->text(), "Hit Esc to close this documentation window");

    // Help again: the same window, no second one.
    win.w.action(kCmdHelp)->trigger();
    EXPECT_EQ(win.w.docWindow(), doc.data());

    // Keys typed into it do not reach the main window's accelerators.
    ASSERT_EQ(win.w.viewer().OpenPicture(Picture()), 1);
    // The letter c closes the picture in the main window, so a picture is open here to show
    // whether the key got through.
    QTest::keyClick(doc->text(), Qt::Key_C);
    QTest::keyClick(doc->text(), Qt::Key_Escape);
    Window::Settle();
    // Either outcome counts as closed: the window has been deleted, or it still exists but is
    // hidden. The null test must come first, as the second half dereferences the pointer.
    EXPECT_TRUE(doc.isNull() || !doc->isVisible());
    EXPECT_TRUE(win.w.isVisible());  // Esc closed only the documentation
    EXPECT_TRUE(win.w.viewer().shown());  // c did not close the picture

    // Opened again: a new window, the header again from orange, the file in green.
    win.w.action(kCmdHelp)->trigger();
    ASSERT_TRUE(win.w.docWindow());
    QTextCursor cursor(win.w.docWindow()->text()->document());
    // charFormat() describes the character before the cursor, so position 1 tests the first letter
    // of the header and the end position tests the last character of the file's text.
    cursor.setPosition(1);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(255, 128, 0));
    cursor.movePosition(QTextCursor::End);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(0, 255, 0));
    win.w.docWindow()->close();
}

TEST_F(QtViewer, AboutAndInformationDialogs)
{
    Window win;
    win.Show();
    QStringList lines;
    QString title;
    // Takes the place of running the dialog, so the test can read its contents without anyone
    // closing it. Both dialogs pass through this hook, and findChild returns null for the widget
    // that a dialog does not have.
    win.w.runDialog = [&](QDialog* d) {
        title = d->windowTitle();
        if (auto* list = d->findChild<QListWidget*>("classes"))
            for (int i = 0; i < list->count(); ++i)
                lines << list->item(i)->text();
        if (auto* size = d->findChild<QLineEdit*>("field1009"))
            lines << size->text();
    };
    QTest::keyClick(&win.w, Qt::Key_A);
    EXPECT_EQ(title, "About Quorrel");
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], "Tovrin's Img class 4.07");
    EXPECT_EQ(lines[2], "");
    EXPECT_TRUE(lines.contains("Tovrin's ImgPI1 class 1.11"));

    // Emptied so that any line found after the next key must come from a dialog opened by that
    // key.
    lines.clear();
    QTest::keyClick(&win.w, Qt::Key_I);  // disabled without a picture
    EXPECT_TRUE(lines.isEmpty());
    win.w.viewer().OpenPicture(Picture());
    win.w.action(kCmdZoom200)->trigger();
    QTest::keyClick(&win.w, Qt::Key_I);
    EXPECT_EQ(title, "Quorrel - Image Information");
    // Compares the whole list, so the entry must be the only one collected. It gives the original
    // size first and then the size at 200 %.
    EXPECT_EQ(lines, QStringList{"320 x 200  (zoomed to 640 x 400)"});
}

TEST_F(QtViewer, ScreenshotOfADegasPictureAt200PercentWithScrollBars)
{
    const auto corpus = testsupport::CorpusDir();
    std::filesystem::path picture = corpus / "pictures" / "PI1" / "grafx2_low16a.pi1";
    // The generated picture has the same 320 x 200 size, so the checks below also hold when the
    // corpus is not there.
    if (corpus.empty() || !std::filesystem::exists(picture))
        picture = Picture();
    Window win;
    win.Show();
    win.w.resize(560, 420);
    // Triggered without a picture, this sets the default zoom, which the picture then opens with.
    // At 640 x 400 it is wider than the 560 pixel window, and the menu, toolbar and status bar
    // leave less than 400 pixels of height.
    win.w.action(kCmdZoom200)->trigger();
    ASSERT_EQ(win.w.viewer().OpenPicture(picture), 1);
    for (int i = 0; i < 3; ++i) {
        win.w.imageView()->repaint();
        Window::Settle();
    }
    ImageView* view = win.w.imageView();
    EXPECT_TRUE(view->horizontalBar()->isVisible());
    EXPECT_TRUE(view->verticalBar()->isVisible());
    // Scroll a little so that the bars show a position.
    QTest::keyClick(&win.w, Qt::Key_Right);
    QTest::keyClick(&win.w, Qt::Key_Down);
    QTest::keyClick(&win.w, Qt::Key_PageDown);
    // One press of the right arrow moves the picture by one position. The vertical bar has had a
    // step and a page, so it only needs to be beyond 1.
    EXPECT_EQ(view->horizontalBar()->value(), 1);
    EXPECT_GT(view->verticalBar()->value(), 1);
    Window::Settle();
    // QPixmap::save does not create directories, so the path has to exist first.
    QDir().mkpath(QUORREL_SCREENSHOT_DIR);
    const QString file = QString(QUORREL_SCREENSHOT_DIR) + "/viewer-pi1-200.png";
    EXPECT_TRUE(win.w.grab().save(file));
}

// Sends a typed letter to whichever widget has the keyboard now.
void TypeLetter(QWidget* fallback, Qt::Key key, char letter)
{
    // The target is looked up once and used for both events, so the release goes to the widget
    // that got the press even if the press moved the focus. The fallback is used when no widget of
    // the application has the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(letter)));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar(letter)));
    QApplication::sendEvent(target, &release);
}

// After a click on a menu title and Esc, the menu bar has the keyboard; the
// letters still reach the viewer's commands, not the titles' mnemonics.
TEST_F(QtViewer, LettersReachTheCommandsAfterAMenuWasClosedWithEsc)
{
    Window win;
    win.Show();
    QMenuBar* bar = win.w.menuBar();
    QAction* options = nullptr;
    for (QAction* a : bar->actions())
        if (a->text() == "&Options")
            options = a;
    ASSERT_NE(options, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(options).center());
    Window::Settle();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    // The key goes to the popup, as it would for a user while a menu is open. Closing the menu
    // this way leaves the keyboard with the menu bar, which is the state to be tested.
    QTest::keyClick(popup, Qt::Key_Escape);
    Window::Settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // o is also the mnemonic of Options, so a menu bar that kept the key would open that menu and
    // no file dialog would be requested.
    TypeLetter(&win.w, Qt::Key_O, 'o');
    Window::Settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "o opened a menu";
    ASSERT_EQ(win.requests.size(), 1u);
    EXPECT_EQ(win.requests[0].title, "Open picture file");

    ASSERT_EQ(win.w.viewer().OpenPicture(Picture()), 1);
    int informationShown = 0;
    win.w.runDialog = [&](QDialog*) { ++informationShown; };
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(options).center());
    Window::Settle();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    Window::Settle();
    // i is likewise the mnemonic of Image. The counter set up above shows that the information
    // dialog ran exactly once.
    TypeLetter(&win.w, Qt::Key_I, 'i');
    Window::Settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "i opened a menu";
    EXPECT_EQ(informationShown, 1);
}

TEST_F(QtViewer, ItemsNameTheKeysThatWorkAndDefaultZoomsAreRadioItems)
{
    Window win;
    win.Show();
    // Qt shows the text after a tab in the menu's shortcut column. The lower case letter matters,
    // because Shift+O does not open the dialog.
    EXPECT_EQ(win.w.action(kCmdOpenFile)->text(), "Open file...\to");
    EXPECT_EQ(win.w.action(kCmdImageInformation)->text(), "Image information\ti");
    QActionGroup* group = win.w.action(kCmdZoom50)->actionGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isExclusive());
    for (int c : {kCmdZoom100, kCmdZoom200, kCmdZoom400})
        EXPECT_EQ(win.w.action(c)->actionGroup(), group);
    // Together with the loop above this proves that the group holds the four zoom items and
    // nothing else.
    EXPECT_EQ(group->actions().size(), 4);
    // An item in the exclusive group would be unchecked by choosing a zoom, so this option has to
    // stay outside it.
    EXPECT_EQ(win.w.action(kCmdSaveUnpacked)->actionGroup(), nullptr);
    win.w.action(kCmdZoom200)->trigger();
    EXPECT_TRUE(win.w.action(kCmdZoom200)->isChecked());
    EXPECT_FALSE(win.w.action(kCmdZoom100)->isChecked());
    EXPECT_EQ(win.w.viewer().state().defaultZoom, 200u);
}

// The toolbar's slider is the zoom: it follows the zoom commands, and moving
// it zooms through the zoom steps.
TEST_F(QtViewer, TheSliderIsTheZoom)
{
    Window win;
    win.Show();
    QSlider* slider = win.w.trackbar();
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_EQ(slider->minimum(), 0);
    // Positions 0 to 3 stand for 50, 100, 200 and 400 %.
    EXPECT_EQ(slider->maximum(), 3);
    ASSERT_EQ(win.w.viewer().OpenPicture(Picture()), 1);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->value(), 1);  // 100 %
    win.w.action(kCmdZoomIn)->trigger();
    EXPECT_EQ(slider->value(), 2);
    // setValue sends the same change signal as moving the slider by hand, so the zoom must follow
    // it.
    slider->setValue(3);
    EXPECT_EQ(win.w.viewer().state().zoom, 400u);
    EXPECT_EQ(win.status(0), "320 x 200 x 16  (zoomed to 1280 x 800)");
    // Jumps from 400 to 50 % in one move, so the slider has to reach a step that is not next to
    // the present one.
    slider->setValue(0);
    EXPECT_EQ(win.w.viewer().state().zoom, 50u);
    EXPECT_FALSE(win.enabled(kCmdZoomOut));
    win.w.action(kCmdCloseDisplay)->trigger();
    EXPECT_FALSE(slider->isEnabled());
}

// At every zoom the status bar's parts show their whole texts in the default window.
TEST_F(QtViewer, StatusPartsAreAsWideAsTheirTexts)
{
    Window win;
    win.Show();
    ASSERT_EQ(win.w.viewer().OpenPicture(Picture()), 1);
    for (int zoom : {kCmdZoom50, kCmdZoom100, kCmdZoom200, kCmdZoom400}) {
        win.w.action(zoom)->trigger();
        Window::Settle();
        StatusBar* bar = win.w.statusBarWidget();
        for (int part = 0; part < 4; ++part) {
            const QLabel* label = bar->part(part);
            // The indent is taken off on both sides and contentsRect() already leaves out the
            // frame, so the remainder is what the text can use. The longest size text comes from
            // the zoomed forms, which is why the zooms are all tried.
            EXPECT_GE(label->contentsRect().width() - 2 * label->indent(),
                      label->fontMetrics().horizontalAdvance(label->text()))
                << part << ": " << label->text().toStdString();
        }
        EXPECT_LE(bar->part(3)->geometry().right(), bar->width());
    }
}

// The error box is wide enough for its title and centred on the window.
TEST_F(QtViewer, ErrorBoxFitsItsTitleAndIsCentredOnTheWindow)
{
    Window win;
    win.Show();
    win.w.move(40, 30);
    Window::Settle();
    // The message is kept very short so that the title, not the text, decides how wide the box
    // must be.
    QMessageBox box(QMessageBox::Critical, "Quorrel", "x.", QMessageBox::Ok, &win.w);
    PrepareErrorBox(box);
    // show() returns at once, whereas exec() would block the test until somebody closed the box.
    box.show();
    Window::Settle();
    // Centring comes after the box is on screen, because its final size and window frame are not
    // known before that.
    CentreOn(&box, &win.w);
    const int title = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance("Quorrel");
    EXPECT_GE(box.width(), title + kErrorBoxTitleRoom);
    const QPoint centre = box.frameGeometry().center();
    // Two pixels of play allow for halves being rounded when a width or height is odd.
    EXPECT_LE(std::abs(centre.x() - win.w.frameGeometry().center().x()), 2);
    EXPECT_LE(std::abs(centre.y() - win.w.frameGeometry().center().y()), 2);
    box.close();
}

}  // namespace
