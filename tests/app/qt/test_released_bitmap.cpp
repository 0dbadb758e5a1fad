// Paints while a picture is replaced or closed must never draw from the
// freed display bitmap. The system allocator hands a freed block straight back
// to the next allocation of its size, so a new bitmap often lands at the old
// one's address; ctest runs this suite a second time with AddressSanitizer's
// quarantine off to get the same reuse (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QTest>
#include <QUrl>

#include "PictureFixtures.h"
#include "TestWindow.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

constexpr int kRounds = 25;

class ReleasedBitmap : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::InitClassesOnce();
        // Two sizes, so that the pixel buffers of the two pictures differ.
        testsupport::WriteFile(low, MakeDegasPicture(0, DistinctPalette()));
        testsupport::WriteFile(medium, MakeDegasPicture(1, DistinctPalette()));
        const std::vector<DegasAnimation> ranges = {{1, 4, 2, 127}};  // a tick every 17 ms
        testsupport::WriteFile(cycling, MakeDegasPicture(0, DistinctPalette(), &ranges));
        testsupport::WriteFile(junk, std::vector<uint8_t>(64, 0x42));
    }
    // The image window keeps no view of a freed bitmap, and what it shows now
    // is the current bitmap, pixel for pixel.
    static void ExpectShowsCurrentBitmap(MainWindow& w)
    {
        const DisplayBitmap* bitmap = w.viewer().state().displayBitmap.get();
        const uchar* wrapped = w.imageView()->wrappedPixels();
        ASSERT_TRUE(!wrapped || (bitmap && wrapped == reinterpret_cast<const uchar*>(bitmap->pixels())));
        const QImage shown = w.imageView()->grab().toImage();
        if (!bitmap)
            return;
        const QRect client = w.imageView()->clientRect();
        const PaintPlan plan = w.viewer().PreparePaint(client.width(), client.height());
        for (const QPoint p : {QPoint(45, 5), QPoint(5, 5), QPoint(105, 150)}) {
            if (p.x() >= plan.dw || p.y() >= plan.dh)
                continue;
            const uint32_t expected = bitmap->pixels()[size_t(p.y()) * bitmap->width() + size_t(p.x())];
            ASSERT_EQ(shown.pixel(plan.x + p.x(), plan.y + p.y()) & 0xFFFFFF, expected & 0xFFFFFF);
        }
    }
    // Paints and timer ticks, as a dialog's own event loop delivers them.
    static void PaintInsideTheDialog(MainWindow& w)
    {
        w.imageView()->repaint();
        QApplication::processEvents();
    }

    TempDir dir;
    const std::filesystem::path low = dir / "low.pi1";
    const std::filesystem::path medium = dir / "medium.pi2";
    const std::filesystem::path cycling = dir / "cycling.pi1";
    const std::filesystem::path junk = dir / "junk.dat";
};

TEST_F(ReleasedBitmap, SecondPictureThroughTheOpenDialogAfterTheCommandLine)
{
    Window win({"quorrel", low.string()});
    win.Show();
    Window::Settle();
    ASSERT_TRUE(win.w.viewer().shown());
    //win.whileModal = [&] { PaintInsideTheDialog(win.w); };
    for (int i = 0; i < kRounds; ++i) {
        win.answers.push_back(FileDialogResult{i % 2 ? low : medium, 0});
        win.w.action(kCmdOpenFile)->trigger();
        ASSERT_TRUE(win.w.viewer().shown()) << i;
        ASSERT_NO_FATAL_FAILURE(ExpectShowsCurrentBitmap(win.w)) << i;
        Window::Settle();
    }
    EXPECT_TRUE(win.boxes.isEmpty());
}

TEST_F(ReleasedBitmap, CloseDisplayAndAFailedOpenAfterAGoodOne)
{
    Window win;
    win.Show();
    win.whileModal = [&] { PaintInsideTheDialog(win.w); };
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(win.w.viewer().OpenPicture(i % 2 ? low : medium), 1);
        ASSERT_NO_FATAL_FAILURE(ExpectShowsCurrentBitmap(win.w));
        QTest::keyClick(&win.w, Qt::Key_C);
        ASSERT_FALSE(win.w.viewer().shown());
        ASSERT_NO_FATAL_FAILURE(ExpectShowsCurrentBitmap(win.w));
        ASSERT_EQ(win.w.viewer().OpenPicture(i % 2 ? medium : low), 1);
        ASSERT_NO_FATAL_FAILURE(ExpectShowsCurrentBitmap(win.w));
        // The error box runs its loop with the old picture already closed.
        win.answers.push_back(FileDialogResult{junk, 0});
        win.w.action(kCmdOpenFile)->trigger();
        ASSERT_FALSE(win.w.viewer().shown());
        ASSERT_NO_FATAL_FAILURE(ExpectShowsCurrentBitmap(win.w));
    }
    EXPECT_EQ(win.boxes.size(), kRounds);
}

TEST_F(ReleasedBitmap, CyclingTicksDuringTheOpenOfTheNextPicture)
{
    Window win;
    win.Show();
    win.whileModal = [&] { QTest::qWait(35); };  // ticks inside the dialog
    for (int i = 0; i < kRounds; ++i) {
        ASSERT_EQ(win.w.viewer().OpenPicture(cycling), 1);
        QTest::qWait(10);
        win.answers.push_back(FileDialogResult{i % 2 ? low : medium, 0});
        win.w.action(kCmdOpenFile)->trigger();
        ASSERT_NO_FATAL_FAILURE(ExpectShowsCurrentBitmap(win.w));
        QTest::qWait(10);
        ASSERT_NO_FATAL_FAILURE(ExpectShowsCurrentBitmap(win.w));
    }
}

TEST_F(ReleasedBitmap, DropDuringASaveOpensOnceTheSaveHasEnded)
{
    Window win;
    win.Show();
    ASSERT_EQ(win.w.viewer().OpenPicture(low), 1);
    const testsupport::RgbImage first = testsupport::DescToRgb(win.w.viewer().state().picture.desc);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(medium.string()))});
    for (int i = 0; i < 5; ++i) {
        const auto out = dir / ("saved" + std::to_string(i) + ".png");
        win.answers.push_back(FileDialogResult{out, 0});
        // Dropped while the Save dialog is up: the drop's open waits in the
        // queue, and the progress dialog's loop delivers it while the worker
        // is writing the picture.
        win.whileModal = [&] {
            QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&win.w, &enter);
            QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&win.w, &drop);
        };
        win.w.action(kCmdSaveAs)->trigger();
        win.whileModal = nullptr;
        Window::Settle();
        std::string error;
        const auto png = testsupport::ReadPngRgb(out, &error);
        ASSERT_TRUE(png) << error;
        EXPECT_EQ(testsupport::FirstDifference(*png, first), -1);
        // Then the dropped picture opened.
        EXPECT_EQ(win.w.windowTitle(), "Quorrel - medium.pi2");
        ASSERT_EQ(win.w.viewer().OpenPicture(low), 1);
    }
    EXPECT_TRUE(win.boxes.isEmpty());
}

}  // namespace
