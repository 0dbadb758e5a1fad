// The viewer inside a disk image: Space and Backspace step through its
// pictures, the title and the information name the inner path, Save as
// starts in the container's folder, and a container without a picture says so.
#include <gtest/gtest.h>

#include <QTest>

#include "PictureFixtures.h"
#include "TestWindow.h"
#include "app/qt/MainWindow.h"
#include "support/DiskImageWriter.h"
#include "support/TestSupport.h"

namespace {

using testsupport::FatImageWriter;
using testsupport::TempDir;

class ContainerBrowse : public testing::Test {
protected:
    void SetUp() override
    {
        testsupport::InitClassesOnce();
        const std::vector<uint8_t> picture = MakeDegasPicture(0, DistinctPalette());
        FatImageWriter disk;
        disk.AddFile("PIC10.PI1", picture);
        disk.AddFile("NOTES.TXT", std::vector<uint8_t>(300, 'x'));
        disk.AddFile("PIC2.PI1", picture);
        disk.AddFile("SHORT.PI1", std::vector<uint8_t>(20, 0));  // too short to be a picture
        disk.AddFile("PICS/TREE.PI1", picture);
        testsupport::WriteFile(dir / "DISK.MSA", testsupport::MsaFile(9, 2, 0, 79, testsupport::MsaTracks(disk.image(), 9)));
    }
    TempDir dir;
};

TEST_F(ContainerBrowse, SpaceAndBackspaceStepThroughThePicturesInside)
{
    Window win;
    win.Show();
    // The first picture in natural order: folders first, numbers by value.
    ASSERT_EQ(win.w.viewer().OpenPicture(dir / "DISK.MSA"), 1);
    EXPECT_EQ(win.w.windowTitle(), "Quorrel - DISK.MSA/PICS/TREE.PI1");
    EXPECT_EQ(win.w.viewer().InformationInputs().fileNamePart, "DISK.MSA/PICS/TREE.PI1");
    EXPECT_EQ(win.w.viewer().InformationInputs().fullPath, (dir / "DISK.MSA/PICS/TREE.PI1").string());
    QStringList titles;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&win.w, Qt::Key_Space);
        titles << win.w.windowTitle();
    }
    // NOTES.TXT and SHORT.PI1 are passed over; the end goes round.
    EXPECT_EQ(titles, (QStringList{"Quorrel - DISK.MSA/PIC2.PI1", "Quorrel - DISK.MSA/PIC10.PI1",
                                   "Quorrel - DISK.MSA/PICS/TREE.PI1"}));
    QTest::keyClick(&win.w, Qt::Key_Backspace);
    EXPECT_EQ(win.w.windowTitle(), "Quorrel - DISK.MSA/PIC10.PI1");
    EXPECT_EQ(win.w.viewer().InformationInputs().fileNamePart, "DISK.MSA/PIC10.PI1");
    EXPECT_TRUE(win.boxes.isEmpty());

    // Save as proposes the inner picture's name in the container's folder.
    win.answers.push_back(FileDialogResult{dir / "saved.png", 0});
    win.w.action(kCmdSaveAs)->trigger();
    ASSERT_FALSE(win.requests.empty());
    EXPECT_EQ(win.requests.back().directory, dir.path());
    EXPECT_EQ(win.requests.back().proposedName, "PIC10");
    EXPECT_TRUE(testsupport::ReadPngRgb(dir / "saved.png"));
}

TEST_F(ContainerBrowse, AnInnerNameOpensThatPictureAndAContainerWithoutPicturesSaysSo)
{
    Window win;
    win.Show();
    ASSERT_EQ(win.w.viewer().OpenPicture(dir / "DISK.MSA/PIC2.PI1"), 1);
    EXPECT_EQ(win.w.windowTitle(), "Quorrel - DISK.MSA/PIC2.PI1");
    QTest::keyClick(&win.w, Qt::Key_Space);
    EXPECT_EQ(win.w.windowTitle(), "Quorrel - DISK.MSA/PIC10.PI1");

    FatImageWriter text;
    text.AddFile("README.TXT", std::vector<uint8_t>(10, 'x'));
    testsupport::WriteFile(dir / "TEXT.ST", text.image());
    EXPECT_EQ(win.w.viewer().OpenPicture(dir / "TEXT.ST"), 0);
    ASSERT_EQ(win.boxes.size(), 1);
    EXPECT_TRUE(win.boxes[0].endsWith("No picture found in TEXT.ST.")) << win.boxes[0].toStdString();
    EXPECT_EQ(win.w.windowTitle(), "Quorrel");
}

}  // namespace
