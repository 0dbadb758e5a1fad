#include <gtest/gtest.h>

#include <QImage>
#include <QTest>

#include "PictureFixtures.h"
#include "TestWindow.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

// A low-resolution DEGAS picture whose pixel (x, y) has colour (x + y) % 16:
// every pixel differs from its four neighbours.
std::vector<uint8_t> DiagonalPicture()
{
    std::vector<uint8_t> v;
    testsupport::AppendU16(v, 0);
    for (uint16_t w : DistinctPalette())
        testsupport::AppendU16(v, w);
    for (int line = 0; line < 200; ++line)
        for (int group = 0; group < 20; ++group)
            for (int plane = 0; plane < 4; ++plane) {
                uint16_t word = 0;
                for (int bit = 0; bit < 16; ++bit)
                    if (((group * 16 + bit + line) % 16) & (1 << plane))
                        word |= uint16_t(0x8000u >> bit);
                testsupport::AppendU16(v, word);
            }
    return v;
}

// The lengths of the runs of one colour along a line of the grabbed
// window, the first and last (cut by the window's edges) left out.
std::vector<int> InnerRuns(const QImage& image, QPoint from, QPoint step, int count)
{
    std::vector<int> runs;
    int run = 1;
    QPoint p = from;
    for (int i = 1; i < count; ++i) {
        const QPoint next = p + step;
        if (image.pixel(next) == image.pixel(p)) {
            ++run;
        } else {
            runs.push_back(run);
            run = 1;
        }
        p = next;
    }
    if (!runs.empty())
        runs.erase(runs.begin());
    return runs;
}

struct ViewCase {
    uint32_t zoom;
    int width, height;  // main window
};

class ImageViewPixels : public testing::TestWithParam<ViewCase> {
protected:
    void SetUp() override { testsupport::InitClassesOnce(); }
    TempDir dir;
};

// Grabbed from the widget: along a row and a column of the drawing area
// every picture pixel is exactly zoom / 100 screen pixels wide and high,
// at several scroll positions; the last position shows the last column.
TEST_P(ImageViewPixels, EveryPicturePixelCoversZoomOver100ScreenPixels)
{
    const ViewCase& t = GetParam();
    const auto path = dir / "diagonal.pi1";
    testsupport::WriteFile(path, DiagonalPicture());
    Window win;
    win.Show();
    win.w.resize(t.width, t.height);
    Window::Settle();
    win.w.action(t.zoom == 200 ? kCmdZoom200 : kCmdZoom400)->trigger();
    ASSERT_EQ(win.w.viewer().OpenPicture(path), 1);
    ImageView* view = win.w.imageView();
    for (int i = 0; i < 3; ++i) {
        view->repaint();
        Window::Settle();
    }
    ASSERT_TRUE(view->horizontalBar()->isVisible());
    const int size = int(t.zoom / 100);
    for (const int pos : {0, 1, 2, 3, 5, 7, 130, 401}) {
        win.w.viewer().ScrollImage(ScrollBarId::Horizontal, kScrollThumbTrack, pos);
        win.w.viewer().ScrollImage(ScrollBarId::Vertical, kScrollThumbTrack, pos);
        view->repaint();
        Window::Settle();
        const QImage shot = view->grab().toImage();
        const QRect client = view->clientRect();
        for (const int y : {0, 3, client.height() / 2})
            for (const int run : InnerRuns(shot, QPoint(0, y), QPoint(1, 0), client.width()))
                ASSERT_EQ(run, size) << "row " << y << " at position " << pos;
        for (const int x : {0, 1, client.width() / 3})
            for (const int run : InnerRuns(shot, QPoint(x, 0), QPoint(0, 1), client.height()))
                ASSERT_EQ(run, size) << "column " << x << " at position " << pos;
    }
    // Ctrl+End: the rightmost screen pixels show all of picture column 319.
    win.w.viewer().ScrollImage(ScrollBarId::Vertical, kScrollTop);
    QTest::keyClick(&win.w, Qt::Key_End, Qt::ControlModifier);
    view->repaint();
    Window::Settle();
    const QImage shot = view->grab().toImage();
    const QRect client = view->clientRect();
    const DisplayBitmap* bitmap = win.w.viewer().state().displayBitmap.get();
    ASSERT_NE(bitmap, nullptr);
    const QRgb last = bitmap->pixels()[319] | 0xFF000000u;
    for (int c = 1; c <= size; ++c)
        EXPECT_EQ(shot.pixel(client.width() - c, 0) | 0xFF000000u, last) << c;
    EXPECT_NE(shot.pixel(client.width() - size - 1, 0) | 0xFF000000u, last);
}

INSTANTIATE_TEST_SUITE_P(Windows, ImageViewPixels,
                         ::testing::Values(ViewCase{400, 664, 520}, ViewCase{200, 560, 420}, ViewCase{400, 531, 377},
                                           ViewCase{200, 603, 411}));

}  // namespace
