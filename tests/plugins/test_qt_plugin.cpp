// The Qt image-format plugin as a Qt program uses it: QImageReader with
// QT_PLUGIN_PATH at the build's plugin folder. Built once for Qt 6 and once
// for Qt 5, each against its own plugin.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "plugins/PluginCases.h"
#include "plugins/qt/QuorrelImageIO.h"

namespace fs = std::filesystem;
using namespace testsupport;
using namespace plugintests;

namespace {

RgbImage ToRgb(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    RgbImage out{uint32_t(rgb.width()), uint32_t(rgb.height()), {}};
    for (int y = 0; y < rgb.height(); ++y)
        out.rgb.insert(out.rgb.end(), rgb.constScanLine(y), rgb.constScanLine(y) + 3 * rgb.width());
    return out;
}

QString Name(const fs::path& path) { return QString::fromStdString(path.string()); }

using QtPluginCorpus = CorpusPictures;

TEST_F(QtPluginCorpus, EveryPictureReadsWithTheConvertersPixels)
{
    for (const PictureCase& c : cases_) {
        SCOPED_TRACE(c.label);
        QImageReader reader(Name(c.path));
        const QSize size = reader.size();
        EXPECT_EQ(size, QSize(int(c.expected.width), int(c.expected.height)));
        QImage image;
        ASSERT_TRUE(reader.read(&image)) << reader.errorString().toStdString();
        EXPECT_EQ(FirstDifference(ToRgb(image), c.expected), -1);
        // The format's name and the pixel aspect, as text and as dots per metre.
        EXPECT_FALSE(image.text("Format").isEmpty());
        EXPECT_EQ(image.text("PixelAspect"), QStringLiteral("%1:%2").arg(c.aspectX).arg(c.aspectY));
        EXPECT_EQ(int64_t(image.dotsPerMeterX()) * c.aspectX, int64_t(image.dotsPerMeterY()) * c.aspectY);
    }
}

// Hosts make thumbnails on several threads at once.
TEST(QtPlugin, ReadsOnSeveralThreadsAtOnce)
{
    TempDir dir;
    const std::vector<PictureCase> cases = ConverterCases(dir);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = size_t(t); i < cases.size(); i += 2) {
                QImageReader reader(Name(cases[i].path));
                QImage image;
                if (!reader.read(&image) || FirstDifference(ToRgb(image), cases[i].expected) != -1)
                    ++wrong;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Chosen by content: a picture under a name without its extension, and
// given as bytes in memory without a name.
TEST(QtPlugin, ReadsByContent)
{
    TempDir dir;
    const std::vector<PictureCase> cases = ConverterCases(dir);
    for (const PictureCase& c : cases) {
        if (c.label.find("IFF/") == std::string::npos && c.label.find("packed") == std::string::npos)
            continue;
        SCOPED_TRACE(c.label);
        const std::vector<uint8_t> bytes = ReadFile(c.path);
        QByteArray data(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        QImage image;
        ASSERT_TRUE(reader.read(&image)) << reader.errorString().toStdString();
        EXPECT_EQ(FirstDifference(ToRgb(image), c.expected), -1);
    }
}

// Other formats' files are left to their own readers: the first look turns
// them down, and a PNG still reads as a PNG.
TEST(QtPlugin, LeavesOtherFormatsAlone)
{
    TempDir dir;
    QImage png(8, 4, QImage::Format_RGB888);
    png.fill(Qt::red);
    ASSERT_TRUE(png.save(Name(dir / "red.png"), "PNG"));
    QFile file(Name(dir / "red.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QuorrelImageIOHandler::CanRead(&file));
    EXPECT_EQ(file.pos(), 0);
    QImageReader reader(Name(dir / "red.png"));
    EXPECT_EQ(reader.format(), QByteArray("png"));
    EXPECT_EQ(reader.read().pixelColor(0, 0), QColor(Qt::red));
}

// Disk images and archives show their first picture, chosen by content
// (MSA, LHA) or by name (ST, and the widespread archives under their own
// extension only).
TEST(QtPlugin, ContainersShowTheirFirstPicture)
{
    TempDir dir;
    const std::vector<PictureCase> cases = ContainerCases(dir);
    ASSERT_EQ(cases.size(), 7u);
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.label);
        QImageReader reader(Name(c.path));
        QImage image;
        ASSERT_TRUE(reader.read(&image)) << reader.errorString().toStdString();
        EXPECT_EQ(FirstDifference(ToRgb(image), c.expected), -1);
        EXPECT_FALSE(image.text("Format").isEmpty());
    }
    // Given as bytes without a name, an MSA image is still taken by its signature.
    const std::vector<uint8_t> msa = ReadFile(dir / "MSA.msa");
    QByteArray data(reinterpret_cast<const char*>(msa.data()), int(msa.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    QImage image;
    ASSERT_TRUE(reader.read(&image)) << reader.errorString().toStdString();
    EXPECT_EQ(FirstDifference(ToRgb(image), cases.front().expected), -1);
}

TEST(QtPlugin, ContainersWithoutAPictureOrOfOtherProgramsAreRefused)
{
    TempDir dir;
    for (const RefusedContainer& c : RefusedContainers(dir)) {
        SCOPED_TRACE(c.label);
        QFile file(Name(c.path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(QuorrelImageIOHandler::CanRead(&file), c.firstLookTakes);
        EXPECT_EQ(file.pos(), 0);
        QImageReader reader(Name(c.path));
        QImage image;
        EXPECT_FALSE(reader.read(&image));
        EXPECT_TRUE(image.isNull());
    }
}

TEST(QtPlugin, ColourCyclingIsAnAnimation)
{
    const CyclingCase c = MakeCyclingCase();
    ASSERT_GT(c.cycle.frames.size(), 2u);
    TempDir dir;
    WriteFile(dir / "cycling.pi1", c.bytes);
    QImageReader reader(Name(dir / "cycling.pi1"));
    ASSERT_TRUE(reader.supportsAnimation());
    EXPECT_EQ(reader.imageCount(), int(c.cycle.frames.size()));
    EXPECT_EQ(reader.loopCount(), -1);
    for (size_t i = 0; i < c.cycle.frames.size(); ++i) {
        SCOPED_TRACE(i);
        QImage frame;
        ASSERT_TRUE(reader.read(&frame)) << reader.errorString().toStdString();
        EXPECT_EQ(reader.currentImageNumber(), int(i));
        EXPECT_EQ(reader.nextImageDelay(), int(c.cycle.frames[i].delayMs));
        EXPECT_EQ(FirstDifference(ToRgb(frame), c.frames[i]), -1);
    }
    EXPECT_FALSE(reader.canRead());
    // Jumping back gives the still picture again.
    EXPECT_TRUE(reader.jumpToImage(0));
    EXPECT_EQ(FirstDifference(ToRgb(reader.read()), c.frames[0]), -1);
}

TEST(QtPlugin, BrokenFilesGiveErrors)
{
    TempDir dir;
    for (const BrokenCase& c : BrokenCases()) {
        SCOPED_TRACE(c.label);
        WriteFile(dir / c.name, c.bytes);
        QImageReader reader(Name(dir / c.name));
        QImage image;
        EXPECT_FALSE(reader.read(&image));
        EXPECT_TRUE(image.isNull());
    }
}

// Every cut of a real picture is either read or refused, never a crash.
TEST(QtPlugin, TruncatedCorpusFilesDoNotCrash)
{
    TempDir dir;
    for (const PictureCase& c : ConverterCases(dir)) {
        const std::vector<uint8_t> bytes = ReadFile(c.path);
        for (size_t keep : {size_t(0), size_t(1), size_t(17), bytes.size() / 3, bytes.size() - 1}) {
            if (keep >= bytes.size())
                continue;
            QByteArray data(reinterpret_cast<const char*>(bytes.data()), int(keep));
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            QuorrelImageIOHandler handler;
            handler.setDevice(&buffer);
            QImage image;
            if (handler.read(&image)) {
                EXPECT_FALSE(image.isNull());
            }
        }
    }
}

TEST(QtPlugin, PicturesBeyondTheAllocationLimitAreRefused)
{
    TempDir dir;
    // 3000 x 3000 pixels: 27 MB as true colour, which is what the limit is
    // held against before the picture is decoded; 9 MB as the palette image made.
    WriteFile(dir / "large.img", HugePicture(3000, 3000));
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const int saved = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(16);
    {
        QImageReader reader(Name(dir / "large.img"));
        EXPECT_TRUE(reader.read().isNull());
    }
    QImageReader::setAllocationLimit(64);
    {
        QImageReader reader(Name(dir / "large.img"));
        EXPECT_EQ(reader.read().size(), QSize(3000, 3000));
    }
    QImageReader::setAllocationLimit(saved);
#endif
    // Beyond the core's own limit (2^28 pixels) for any host.
    WriteFile(dir / "huge.img", HugePicture(16400, 16400));
    QImageReader reader(Name(dir / "huge.img"));
    EXPECT_TRUE(reader.read().isNull());
}

}  // namespace

int main(int argc, char** argv)
{
    // The build's plugin, not an installed one.
    setenv("QT_PLUGIN_PATH", QUORREL_QT_PLUGIN_DIR, 1);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
