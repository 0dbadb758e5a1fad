/*
 * Drives a real main window with synthesized clicks, key events and triggered actions, then reads
 * back what its menus, zoom slider, status bar and error box show. Each test builds and shows its
 * own Window, so no menu, zoom or picture carries over from one test to the next. Tests that need
 * a picture write one through the fixture and hand it straight to the viewer, without the Open
 * dialog. Where Qt finishes work in the event loop, as with popups, moves and layouts,
 * Window::Settle() has to run between the input and the check.
 */
#include <gtest/gtest.h>

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTest>

#include "PictureFixtures.h"
#include "TestWindow.h"
#include "support/TestSupport.h"

namespace {

using testsupport::TempDir;

class QtMenus : public testing::Test {
protected:
    void SetUp() override { testsupport::InitClassesOnce(); }
    // Writes the file anew on each call. The first argument 0 of MakeDegasPicture gives the 320 x
    // 200 picture in 16 colours that the status text and the zoom checks below count on.
    std::filesystem::path Picture(const std::string& name = "pic.pi1")
    {
        const auto path = dir / name;
        testsupport::WriteFile(path, MakeDegasPicture(0, DistinctPalette()));
        return path;
    }
    TempDir dir;
};

// Sends a typed letter to whichever widget has the keyboard now.
void TypeLetter(QWidget* fallback, Qt::Key key, char letter)
{
    // focusWidget() is null when no widget of the application has the keyboard, hence the
    // fallback. The target is looked up once, so the release goes where the press went even if the
    // press moved the focus.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(QChar(letter)));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(QChar(letter)));
    QApplication::sendEvent(target, &release);
}

// After a click on a menu title and Esc, the menu bar has the keyboard; the
// letters still reach the viewer's commands, not the titles' mnemonics.
TEST_F(QtMenus, LettersReachTheCommandsAfterAMenuWasClosedWithEsc)
{
    Window win;
    win.Show();
    QMenuBar* bar = win.w.menuBar();
    QAction* options = nullptr;
    // The title is matched with its ampersand, so renaming the menu or moving its mnemonic makes
    // the ASSERT below fail.
    for (QAction* a : bar->actions())
        if (a->text() == "&Options")
            options = a;
    ASSERT_NE(options, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(options).center());
    Window::Settle();
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr);
    QTest::keyClick(popup, Qt::Key_Escape);
    Window::Settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

    // O is also the mnemonic of "&Options": a menu bar that still took the letters would open that
    // menu instead of running the command.
    TypeLetter(&win.w, Qt::Key_O, 'o');
    Window::Settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "o opened a menu";
    ASSERT_EQ(win.requests.size(), 1u);
    EXPECT_EQ(win.requests[0].title, "Open picture file");

    ASSERT_EQ(win.w.viewer().OpenPicture(Picture()), 1);
    int informationShown = 0;
    // Counts the dialog instead of running it, so the i command returns at once and no modal loop
    // holds up the test.
    win.w.runDialog = [&](QDialog*) { ++informationShown; };
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(options).center());
    Window::Settle();
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    Window::Settle();
    TypeLetter(&win.w, Qt::Key_I, 'i');
    Window::Settle();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "i opened a menu";
    EXPECT_EQ(informationShown, 1);
}

TEST_F(QtMenus, ItemsNameTheKeysThatWorkAndDefaultZoomsAreRadioItems)
{
    Window win;
    win.Show();
    EXPECT_EQ(win.w.action(kCmdOpenFile)->text(), "Open file...\to");
    EXPECT_EQ(win.w.action(kCmdImageInformation)->text(), "Image information\ti");
    QActionGroup* group = win.w.action(kCmdZoom50)->actionGroup();
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->isExclusive());
    for (int c : {kCmdZoom100, kCmdZoom200, kCmdZoom400})
        EXPECT_EQ(win.w.action(c)->actionGroup(), group);
    EXPECT_EQ(group->actions().size(), 4);
    // An action outside the zooms belongs to no group; in this exclusive one, checking it would
    // uncheck the zoom.
    EXPECT_EQ(win.w.action(kCmdSaveUnpacked)->actionGroup(), nullptr);
    win.w.action(kCmdZoom200)->trigger();
    EXPECT_TRUE(win.w.action(kCmdZoom200)->isChecked());
    EXPECT_FALSE(win.w.action(kCmdZoom100)->isChecked());
    EXPECT_EQ(win.w.viewer().state().defaultZoom, 200u);
}

// The toolbar's slider is the zoom: it follows the zoom commands, and moving
// it zooms through the zoom steps.
TEST_F(QtMenus, TheSliderIsTheZoom)
{
    Window win;
    win.Show();
    QSlider* slider = win.w.trackbar();
    EXPECT_FALSE(slider->isEnabled());
    // The positions are the zoom steps: 0 is 50 %, 1 is 100 % and 3 is 400 %, as the checks below
    // show. A further step would move the maximum.
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 3);
    ASSERT_EQ(win.w.viewer().OpenPicture(Picture()), 1);
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->value(), 1);  // 100 %
    win.w.action(kCmdZoomIn)->trigger();
    EXPECT_EQ(slider->value(), 2);
    slider->setValue(3);
    EXPECT_EQ(win.w.viewer().state().zoom, 400u);
    EXPECT_EQ(win.status(0), "320 x 200 x 16  (zoomed to 1280 x 800)");
    slider->setValue(0);
    EXPECT_EQ(win.w.viewer().state().zoom, 50u);
    EXPECT_FALSE(win.enabled(kCmdZoomOut));
    win.w.action(kCmdCloseDisplay)->trigger();
    EXPECT_FALSE(slider->isEnabled());
}

// At every zoom the status bar's parts show their whole texts in the default window.
TEST_F(QtMenus, StatusPartsAreAsWideAsTheirTexts)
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
            // The room for the text is the contents width less the indent on both sides. A
            // narrower label would cut its text off.
            EXPECT_GE(label->contentsRect().width() - 2 * label->indent(),
                      label->fontMetrics().horizontalAdvance(label->text()))
                << part << ": " << label->text().toStdString();
        }
        // Without this check the parts could pass by growing until the last one runs out of the
        // bar.
        EXPECT_LE(bar->part(3)->geometry().right(), bar->width());
    }
}

// The error box is wide enough for its title and centred on the window.
TEST_F(QtMenus, ErrorBoxFitsItsTitleAndIsCentredOnTheWindow)
{
    Window win;
    win.Show();
    win.w.move(40, 30);
    Window::Settle();
    QMessageBox box(QMessageBox::Critical, "Quorrel", "x.", QMessageBox::Ok, &win.w);
    PrepareErrorBox(box);
    box.show();
    Window::Settle();
    // Centring needs the box's final size and frame, which are known only once it has been shown
    // and the events have run.
    CentreOn(&box, &win.w);
    const int title = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance("Quorrel");
    EXPECT_GE(box.width(), title + kErrorBoxTitleRoom);
    const QPoint centre = box.frameGeometry().center();
    // Two pixels of play allow for the rounding when odd widths and heights are halved.
    EXPECT_LE(std::abs(centre.x() - win.w.frameGeometry().center().x()), 2);
    EXPECT_LE(std::abs(centre.y() - win.w.frameGeometry().center().y()), 2);
    box.close();
}

}  // namespace
