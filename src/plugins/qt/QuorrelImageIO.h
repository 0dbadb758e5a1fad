// The Qt image-format plugin (built for Qt 6 and for Qt 5): a QImageIOHandler
// over the image core, so that every Qt program that reads pictures through
// QImageReader reads the Atari formats, with the converter's pixels.
#pragma once

#include <QImageIOHandler>
#include <QImageIOPlugin>

#include <memory>

#include "plugins/PluginPicture.h"

class QuorrelImageIOHandler : public QImageIOHandler {
public:
    QuorrelImageIOHandler() = default;

    // The first look at the device's head, leaving the device where it was;
    // *deviceSize (when given) receives its size, -1 for a sequential device.
    static bool CanRead(QIODevice* device, qint64* deviceSize = nullptr);

    bool canRead() const override;
    bool read(QImage* image) override;
    bool supportsOption(ImageOption option) const override;
    QVariant option(ImageOption option) const override;

    // The animation: frame 0 is the still picture; read() returns the next
    // frame, nextImageDelay() is the delay of the frame read last.
    int imageCount() const override;
    int loopCount() const override;
    int nextImageDelay() const override;
    int currentImageNumber() const override;
    bool jumpToNextImage() override;
    bool jumpToImage(int imageNumber) override;

    // Qt's allocation limit in pixels of the image this handler makes (0: the
    // default limit); tests set it, the host sets QImageReader's.
    static uint64_t MaxPixels();

private:
    // Reads the device and opens the picture once; false on failure, with
    // the reason in error_.
    bool EnsureOpen() const;

    mutable std::unique_ptr<quorrel_plugin::PluginPicture> picture_;
    mutable bool tried_ = false;
    mutable QString error_;
    int next_ = 0;      // the frame read() returns next
    int current_ = -1;  // the frame read last
    bool claimed_ = false;  // the plugin's first look took the device just before
    qint64 claimedSize_ = -1;  // the device's size at that look
    friend class QuorrelImageIOPlugin;
};

class QuorrelImageIOPlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE "quorrel-imageformats.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override;
    QImageIOHandler* create(QIODevice* device, const QByteArray& format = QByteArray()) const override;
};
