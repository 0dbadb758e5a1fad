#include "plugins/qt/QuorrelImageIO.h"

#include <QFileDevice>
#include <QImage>
#include <QImageReader>
#include <QLoggingCategory>
#include <QSize>
#include <QVariant>

#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

// Why a picture was not read: Qt's reader reports only that it was not, so
// the text goes to this category (QT_LOGGING_RULES="qt.imageformats.quorrel=true").
Q_LOGGING_CATEGORY(lcQuorrel, "qt.imageformats.quorrel")

namespace {

// True colour as the core holds it, B, G, R: each line is one copy.
constexpr QImage::Format kTrueColour = QImage::Format_BGR888;

// The largest file the handler reads into memory: what the image core reads.
constexpr qint64 kLargestFile = 0xFFFFFFFFll;

// The device's file name, "" for a device that is no file.
std::string DeviceName(QIODevice* device)
{
    if (auto* file = qobject_cast<QFileDevice*>(device))
        return file->fileName().toStdString();
    return {};
}

const std::set<QByteArray>& Keys()
{
    static const std::set<QByteArray> keys = [] {
        std::set<QByteArray> k;
        for (const quorrel_plugin::PluginFormat& f : quorrel_plugin::PluginFormats())
            for (const std::string& e : f.extensions)
                k.insert(QByteArray::fromStdString(e));
        return k;
    }();
    return keys;
}

}  // namespace

namespace {

// The device that the plugin's capabilities() last took on this thread, and
// where it stood: QImageReader asks capabilities() and then the new
// handler's canRead() about the same device, and the second look is spared.
struct Claimed {
    const QIODevice* device = nullptr;
    qint64 pos = -1;
    qint64 size = -1;  // the device's size then (-1 for a sequential device)
    // The file's name: a device made later at the same address (when no
    // handler was made for the first) is another file's.
    std::string name;
};
thread_local Claimed t_claimed;

}  // namespace

bool QuorrelImageIOHandler::CanRead(QIODevice* device, qint64* deviceSize)
{
    if (!device || !device->isReadable())
        return false;
    // Straight into the first look's own buffer: no copy of the head.
    const qint64 got = device->peek(reinterpret_cast<char*>(quorrel_plugin::FirstLookBuffer()),
                                    qint64(quorrel_plugin::kFirstLookBytes));
    const qint64 size = device->isSequential() ? 0 : device->size();
    if (deviceSize)
        *deviceSize = device->isSequential() ? -1 : size;
    return quorrel_plugin::FirstLookAtBuffer(uint32_t(std::max<qint64>(got, 0)), uint64_t(std::max<qint64>(size, 0)),
                                             DeviceName(device));
}

uint64_t QuorrelImageIOHandler::MaxPixels()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // QImageReader's limit is in megabytes of the image made. Before the
    // open the kind of pixels is not known: counted as true colour (3 bytes),
    // so that nothing beyond the limit is decoded.
    const int megabytes = QImageReader::allocationLimit();
    if (megabytes > 0)
        return std::min<uint64_t>(kDefaultMaxPixels, (uint64_t(megabytes) << 20) / 3);
#endif
    return kDefaultMaxPixels;
}

bool QuorrelImageIOHandler::canRead() const
{
    if (picture_)
        return next_ < int(picture_->frameCount());
    if (tried_)
        return false;
    if (claimed_)
        return true;
    return CanRead(device());
}

bool QuorrelImageIOHandler::EnsureOpen() const
{
    if (picture_ || tried_)
        return picture_ != nullptr;
    tried_ = true;
    QIODevice* d = device();
    if (!d || !d->isReadable()) {
        error_ = QStringLiteral("The device cannot be read");
        return false;
    }
    // Each size() asks the file system: once, or not again after the first look.
    const qint64 left = d->isSequential() ? 0 : (claimedSize_ >= 0 ? claimedSize_ : d->size()) - d->pos();
    if (left > kLargestFile) {
        error_ = QStringLiteral("File too large");
        return false;
    }
    try {
        auto bytes = std::make_shared<std::vector<uint8_t>>();
        if (d->isSequential()) {
            const QByteArray all = d->readAll();
            bytes->assign(all.begin(), all.end());
        } else {
            // Straight into the buffer the core reads.
            bytes->resize(size_t(std::max<qint64>(left, 0)));
            const qint64 got = bytes->empty() ? 0 : d->read(reinterpret_cast<char*>(bytes->data()), qint64(bytes->size()));
            bytes->resize(size_t(std::max<qint64>(got, 0)));
        }
        auto picture = std::make_unique<quorrel_plugin::PluginPicture>();
        // A disk image or an archive opens as its first picture there.
        const std::string failed = picture->Open(DeviceName(d), std::move(bytes), MaxPixels());
        if (!failed.empty()) {
            error_ = QString::fromStdString(failed);
            qCDebug(lcQuorrel) << DeviceName(d).c_str() << error_;
            return false;
        }
        picture_ = std::move(picture);
        return true;
    } catch (const std::bad_alloc&) {
        error_ = QStringLiteral("Could not allocate memory");
        return false;
    }
}

bool QuorrelImageIOHandler::read(QImage* image)
{
    if (!EnsureOpen() || next_ >= int(picture_->frameCount()))
        return false;
    const QSize size(int(picture_->width()), int(picture_->height()));
    // Palette pictures stay palette images (as Qt's own GIF and PNG readers
    // give them): the same colours, a quarter of the bytes to write.
    const QImage::Format format = picture_->indexed() ? QImage::Format_Indexed8 : kTrueColour;
    QImage frame;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    // Refused when over the host's allocation limit, as Qt's own handlers are.
    if (!QImageIOHandler::allocateImage(size, format, &frame))
        return false;
#else
    frame = QImage(size, format);
    if (frame.isNull())
        return false;
#endif
    std::string failed;
    if (picture_->indexed()) {
        uint32_t colours[256];
        failed = picture_->WriteIndexedFrame(uint32_t(next_), frame.bits(), size_t(frame.bytesPerLine()), colours);
        QVector<QRgb> table(256);
        for (int i = 0; i < 256; ++i)
            table[i] = 0xFF000000u | colours[i];
        frame.setColorTable(table);
    } else {
        failed = picture_->WriteBgrFrame(uint32_t(next_), frame.bits(), size_t(frame.bytesPerLine()));
    }
    if (!failed.empty()) {
        error_ = QString::fromStdString(failed);
        qCDebug(lcQuorrel) << "frame" << next_ << error_;
        return false;
    }
    // Dots per metre whose ratio is the pixel aspect: a pixel aspectX wide
    // and aspectY high has aspectY dots across for aspectX down, as the
    // converter's pHYs chunk has them (72 dpi times the aspect).
    const uint32_t ax = picture_->aspectX(), ay = picture_->aspectY();
    frame.setDotsPerMeterX(int(std::min<uint64_t>(2835ull * ay, INT32_MAX)));
    frame.setDotsPerMeterY(int(std::min<uint64_t>(2835ull * ax, INT32_MAX)));
    frame.setText(QStringLiteral("Format"), QString::fromStdString(picture_->formatName()));
    frame.setText(QStringLiteral("PixelAspect"), QStringLiteral("%1:%2").arg(ax).arg(ay));
    *image = std::move(frame);
    current_ = next_++;
    return true;
}

bool QuorrelImageIOHandler::supportsOption(ImageOption option) const
{
    return option == Size || option == ImageFormat || option == Description || option == Animation;
}

QVariant QuorrelImageIOHandler::option(ImageOption option) const
{
    if (!supportsOption(option) || !EnsureOpen())
        return {};
    switch (option) {
    case Size: return QSize(int(picture_->width()), int(picture_->height()));
    case ImageFormat: return picture_->indexed() ? QImage::Format_Indexed8 : kTrueColour;
    case Animation: return picture_->animated();
    case Description:
        return QStringLiteral("Format: %1\n\nPixelAspect: %2:%3")
            .arg(QString::fromStdString(picture_->formatName()))
            .arg(picture_->aspectX())
            .arg(picture_->aspectY());
    default: return {};
    }
}

int QuorrelImageIOHandler::imageCount() const { return EnsureOpen() ? int(picture_->frameCount()) : 0; }

int QuorrelImageIOHandler::loopCount() const
{
    if (!EnsureOpen() || !picture_->animated())
        return 0;
    // Qt's -1 is "for ever", the core's 0.
    return picture_->loopCount() == 0 ? -1 : int(picture_->loopCount());
}

int QuorrelImageIOHandler::nextImageDelay() const
{
    if (!EnsureOpen())
        return 0;
    return int(picture_->frameDelayMs(uint32_t(std::max(current_, 0))));
}

int QuorrelImageIOHandler::currentImageNumber() const { return std::max(current_, 0); }

bool QuorrelImageIOHandler::jumpToNextImage()
{
    if (!EnsureOpen() || next_ + 1 > int(picture_->frameCount()))
        return false;
    current_ = next_++;
    return true;
}

bool QuorrelImageIOHandler::jumpToImage(int imageNumber)
{
    if (!EnsureOpen() || imageNumber < 0 || imageNumber >= int(picture_->frameCount()))
        return false;
    next_ = imageNumber;
    return true;
}

QImageIOPlugin::Capabilities QuorrelImageIOPlugin::capabilities(QIODevice* device, const QByteArray& format) const
{
    if (!format.isEmpty() && format != "quorrel" && !Keys().count(format.toLower()))
        return {};
    if (!device)
        return format.isEmpty() ? Capabilities() : Capabilities(CanRead);
    // Decided by the contents, not by the extension alone.
    qint64 size = -1;
    const bool ours = QuorrelImageIOHandler::CanRead(device, &size);
    t_claimed = ours ? Claimed{device, device->pos(), size, DeviceName(device)} : Claimed{};
    return ours ? Capabilities(CanRead) : Capabilities();
}

QImageIOHandler* QuorrelImageIOPlugin::create(QIODevice* device, const QByteArray& format) const
{
    auto* handler = new QuorrelImageIOHandler;
    // Only a claim made just before on this device (the same place in the
    // same file) counts; its size is taken as the file's, as a size asked a
    // moment later would be.
    handler->claimed_ = device && t_claimed.device == device && t_claimed.pos == device->pos() &&
                        t_claimed.name == DeviceName(device);
    handler->claimedSize_ = handler->claimed_ ? t_claimed.size : -1;
    t_claimed = {};
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("quorrel") : format);
    return handler;
}
