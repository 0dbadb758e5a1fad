// What users of a desktop picture viewer expect beyond the menus: the
// command-line picture without a window manager, drops that never move the
// user's file, file dialogs that remember, a folder to browse, the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QListWidget>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "PictureFixtures.h"
#include "TestWindow.h"
#include "app/qt/Dialogs.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

// Gives each test its own temporary folder and makes sure the picture classes are set up before
// any file is opened.
class Desktop : public testing::Test {
protected:
    void SetUp() override { testsupport::InitClassesOnce(); }
    // Only writes the file and returns its path; opening it is left to the test.
    std::filesystem::path Picture(const std::string& name, uint16_t resolution = 0)
    {
        const auto path = dir / name;
        testsupport::WriteFile(path, MakeDegasPicture(resolution, DistinctPalette()));
        return path;
    }
    TempDir dir;
};

TEST_F(Desktop, CommandLinePictureOpensOnceWithoutAnActivation)
{
    const auto path = Picture("shown.pi1");
    // The arguments follow the argv layout, so the program name comes first and the picture
    // second.
    Window win({"quorrel", path.string()});
    // No window manager, or one that keeps new windows from taking the
    // focus: the window never hears of an activation.
    struct NoActivation : QObject {
        // Returning true stops the event before the window sees it, so an open that relied on
        // activation would never happen here.
        bool eventFilter(QObject*, QEvent* e) override
        {
            return e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate ||
                   e->type() == QEvent::ActivationChange;
        }
    } noActivation;
    win.w.installEventFilter(&noActivation);
    win.w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win.w));
    // The command-line open is queued, so it needs some rounds of the event loop after the window
    // is exposed.
    Window::Settle();
    EXPECT_TRUE(win.w.viewer().shown());
    EXPECT_EQ(win.w.windowTitle(), "Quorrel - shown.pi1");

    // A later activation does not open it again.
    win.w.removeEventFilter(&noActivation);
    // The plain C key closes the picture. If the activation that follows opened the command-line
    // file again, shown() would be true below.
    QTest::keyClick(&win.w, Qt::Key_C);
    win.w.activateWindow();
    Window::Settle();
    EXPECT_FALSE(win.w.viewer().shown());
    EXPECT_TRUE(win.boxes.isEmpty());
}

// After a move the drag source may delete its file, so the action reported back has to be a copy
// at every stage of the drag.
TEST_F(Desktop, DropsAreTakenAsCopiesOnly)
{
    Window win;
    win.Show();
    const auto path = Picture("dropped.pi1");
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path.string()))});
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    // Shift asks the source for a move; the viewer still takes a copy.
    QDragEnterEvent enter(QPoint(100, 100), all, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&win.w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // Confirms that Shift really made the source propose a move; without this the copy expected
    // next would prove little.
    EXPECT_EQ(enter.proposedAction(), Qt::MoveAction);
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    // Each event carries its own drop action, starting from the proposed one, so the viewer has to
    // choose the copy again for the move and for the drop.
    QDragMoveEvent move(QPoint(120, 120), all, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&win.w, &move);
    EXPECT_TRUE(move.isAccepted());
    EXPECT_EQ(move.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(120, 120), all, &data, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&win.w, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    // Lets the queued opening of the dropped file run before the title is checked.
    Window::Settle();
    EXPECT_EQ(win.w.windowTitle(), "Quorrel - dropped.pi1");

    // A source that offers only a move is refused.
    QDragEnterEvent moveOnly(QPoint(100, 100), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&win.w, &moveOnly);
    EXPECT_FALSE(moveOnly.isAccepted());
}

// Runs the real file dialog of `request`; `inside` looks at it and ends it.
std::optional<FileDialogResult> RunRealDialog(const FileDialogRequest& request,
                                              const std::function<void(QFileDialog*)>& inside)
{
    // RunFileDialog returns only when its dialog has ended, so the timer has to be started first;
    // it fires inside the dialog's own event loop. The callback must end the dialog, or this call
    // never returns.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // Until a visible file dialog is the active modal widget, the tick does nothing and the
        // next one looks again.
        if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); d && d->isVisible()) {
            // Stopped before the callback, so that events handled in there cannot call it a second
            // time.
            poll.stop();
            inside(d);
        }
    });
    poll.start(10);
    return RunFileDialog(nullptr, request);
}

TEST_F(Desktop, FileDialogsRememberTheFilterAndStartInTheRightFolder)
{
    const auto picture = Picture("pic.pi1");
    // A second folder, so that the Save dialog's starting folder can be told from the one used
    // before.
    std::filesystem::create_directory(dir / "other");
    FileDialogRequest open;
    open.title = "Open picture file";
    open.filters = OpenFileFilters();
    open.directory = dir.path();
    const QString allFiles = QtNameFilter(open.filters.back());

    // The user picks "All files (*.*)" and a file.
    QString startFolder;
    auto chosen = RunRealDialog(open, [&](QFileDialog* d) {
        startFolder = d->directory().absolutePath();
        d->selectNameFilter(allFiles);
        d->selectFile(QString::fromStdString(picture.string()));
        // accept() is protected in QFileDialog but public in QDialog; being virtual, it still runs
        // the file dialog's own version.
        static_cast<QDialog*>(d)->accept();
    });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(startFolder.toStdString(), dir.path().string());
    // Filter indexes count from 0, so the last filter is size - 1.
    EXPECT_EQ(chosen->filterIndex, uint32_t(open.filters.size() - 1));
    EXPECT_EQ(chosen->name, picture);

    // The next dialog starts with that filter: accepted as it comes, it gives it back.
    open.filterIndex = chosen->filterIndex;
    // No filter is picked this time, so the index that comes back can only stem from the request.
    chosen = RunRealDialog(open, [&](QFileDialog* d) {
        d->selectFile(QString::fromStdString(picture.string()));
        static_cast<QDialog*>(d)->accept();
    });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->filterIndex, uint32_t(open.filters.size() - 1));

    // The Save dialog the same, starting in the given folder with the proposed name.
    FileDialogRequest save;
    save.save = true;
    save.filters = SaveFileFilters();
    save.filterIndex = 1;
    save.directory = dir / "other";
    save.proposedName = "pic";
    save.defaultExtension = "png";
    QString saveFolder;
    // Nothing is selected or typed: the name must come from the proposed "pic" and the default
    // extension "png".
    chosen = RunRealDialog(save, [&](QFileDialog* d) {
        saveFolder = d->directory().absolutePath();
        static_cast<QDialog*>(d)->accept();
    });
    ASSERT_TRUE(chosen);
    EXPECT_EQ(saveFolder.toStdString(), (dir / "other").string());
    EXPECT_EQ(chosen->filterIndex, 1u);
    EXPECT_EQ(chosen->name, dir / "other" / "pic.png");
}

TEST_F(Desktop, AboutClassListHasNoSelectionAndNoCurrentRow)
{
    AboutDialog dialog(nullptr, AboutHeading(), AboutNotice(), AboutClassLines());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* list = dialog.findChild<QListWidget*>("classes");
    ASSERT_NE(list, nullptr);
    // Taken before any input, so that comparing it at the end also catches a drawn highlight or
    // focus frame that the item flags would not show.
    const QImage before = list->grab().toImage();
    // A click on a row and the keys that would move a current row.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(4)).center());
    // Keys go to the widget that has the focus, as a user's would, or to the dialog when none has
    // it.
    for (Qt::Key key : {Qt::Key_Down, Qt::Key_Down, Qt::Key_End, Qt::Key_Up})
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, key);
    QApplication::processEvents();
    EXPECT_FALSE(list->hasFocus());
    EXPECT_TRUE(list->selectedItems().isEmpty());
    for (int i = 0; i < list->count(); ++i)
        EXPECT_FALSE(list->item(i)->flags() & Qt::ItemIsSelectable) << i;
    EXPECT_EQ(list->grab().toImage(), before);
}

TEST_F(Desktop, DocumentationGuideStartsBelowTheSeparatorLine)
{
    TempDir docs;
    testsupport::WriteFile(docs / "quorrel.txt", std::vector<uint8_t>{'G', 'u', 'i', 'd', 'e', '\n'});
    Window win({"quorrel"}, {docs / "quorrel.txt"});
    win.Show();
    win.w.action(kCmdHelp)->trigger();
    ASSERT_TRUE(win.w.docWindow());
    const QStringList lines = win.w.docWindow()->text()->toPlainText().split('\n');
    // The separator is a whole line of 48 pairs, 96 characters; indexOf gives -1 when no line
    // equals it.
    const qsizetype separator = lines.indexOf(QString("/\\").repeated(48));
    ASSERT_GE(separator, 0) << win.w.docWindow()->text()->toPlainText().toStdString();
    // Makes sure a line follows the separator before it is read.
    ASSERT_LT(separator + 1, lines.size());
    EXPECT_EQ(lines[separator + 1], "Guide");
    win.w.docWindow()->close();
}

TEST_F(Desktop, SpaceAndBackspaceBrowseTheFolderInNaturalOrder)
{
    const auto second = Picture("pic2.pi1");
    Picture("pic10.pi1");
    // The capital tests the order as well: sorted by plain character codes, this name would come
    // before all the lower-case ones.
    Picture("Pic3.pi1");
    Picture("pic1.pi1");
    testsupport::WriteFile(dir / "notes.txt", std::vector<uint8_t>(300, 'x'));
    testsupport::WriteFile(dir / "pic4.pi1", std::vector<uint8_t>(20, 0));  // too short to be a picture
    // A folder with a picture's name, which browsing must pass over just like the text file and
    // the short file.
    std::filesystem::create_directory(dir / "pic5.pi1");
    Window win;
    win.Show();

    QTest::keyClick(&win.w, Qt::Key_Space);  // nothing shown: nothing happens
    EXPECT_EQ(win.w.windowTitle(), "Quorrel");
    ASSERT_EQ(win.w.viewer().OpenPicture(second), 1);
    QStringList titles;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(&win.w, Qt::Key_Space);
        titles << win.w.windowTitle();
    }
    // From pic2 the order runs 3, 10 and then round to 1 and 2; by plain text pic10 would come
    // before pic2. Neither pic4 nor pic5 appears.
    EXPECT_EQ(titles, (QStringList{"Quorrel - Pic3.pi1", "Quorrel - pic10.pi1", "Quorrel - pic1.pi1",
                                   "Quorrel - pic2.pi1"}));
    QTest::keyClick(&win.w, Qt::Key_Backspace);
    EXPECT_EQ(win.w.windowTitle(), "Quorrel - pic1.pi1");
    QTest::keyClick(&win.w, Qt::Key_Backspace);  // round to the end
    EXPECT_EQ(win.w.windowTitle(), "Quorrel - pic10.pi1");
    // The menu action must step in the same way as the Backspace key.
    win.w.action(kCmdPreviousInFolder)->trigger();
    EXPECT_EQ(win.w.windowTitle(), "Quorrel - Pic3.pi1");
    // Passing over the unreadable pic4 must not raise an error box.
    EXPECT_TRUE(win.boxes.isEmpty());
    EXPECT_EQ(win.w.action(kCmdNextInFolder)->text(), "Next picture in folder\tSpace");
}

TEST_F(Desktop, CtrlCCopiesThePictureInItsShownColoursWithoutZoom)
{
    Window win;
    win.Show();
    ASSERT_EQ(win.w.viewer().OpenPicture(Picture("high.pi3", 2)), 1);
    win.w.action(kCmdSwapBlackWhite)->trigger();
    win.w.action(kCmdZoom200)->trigger();
    // Emptied first, so an image left over from earlier cannot satisfy the checks.
    QApplication::clipboard()->clear();
    QTest::keyClick(&win.w, Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(win.w.viewer().shown());  // Ctrl+C is not c
    const QImage copied = QApplication::clipboard()->image();
    // The picture's own size; at 200% zoom a copy of the view would measure 1280 x 800.
    ASSERT_EQ(copied.size(), QSize(640, 400));
    // The swapped palette is part of the picture's description.
    const testsupport::RgbImage expected = testsupport::DescToRgb(win.w.viewer().state().picture.desc);
    // Samples 58 lines of 128 pixels, 7424 in all, instead of comparing all 256000.
    for (int y = 0; y < 400; y += 7)
        for (int x = 0; x < 640; x += 5) {
            const size_t at = (size_t(y) * 640 + size_t(x)) * 3;
            // The mask drops the alpha byte, which the expected RGB value does not have.
            ASSERT_EQ(copied.pixel(x, y) & 0xFFFFFF,
                      uint32_t(expected.rgb[at]) << 16 | uint32_t(expected.rgb[at + 1]) << 8 | expected.rgb[at + 2])
                << x << "," << y;
        }

    // A cycling picture: the colours of the moment, not the starting ones.
    const std::vector<DegasAnimation> ranges = {{1, 4, 2, 127}};
    testsupport::WriteFile(dir / "anim.pi1", MakeDegasPicture(0, DistinctPalette(), &ranges));
    ASSERT_EQ(win.w.viewer().OpenPicture(dir / "anim.pi1"), 1);
    // Entry 1 lies in the cycling range 1 to 4, so its colour shows when the cycling has moved.
    const uint32_t start = win.w.viewer().state().colourTable[1];
    // Waits at most 50 times 10 ms and stops at the first change; qWait keeps the event loop
    // running so that the cycling timer can fire.
    for (int i = 0; i < 50 && win.w.viewer().state().colourTable[1] == start; ++i)
        QTest::qWait(10);
    // Without a change the starting colours and those of the moment would be equal, and the check
    // below would show nothing.
    ASSERT_NE(win.w.viewer().state().colourTable[1], start);
    win.w.action(kCmdCopyPicture)->trigger();
    // Read straight after the copy with no wait between them, so that no further cycling step is
    // let in before the comparison.
    const uint32_t now = win.w.viewer().state().colourTable[1];
    EXPECT_EQ(QApplication::clipboard()->image().pixel(30, 10) & 0xFFFFFF, now & 0xFFFFFF);  // x 20..39: index 1
}

}  // namespace
