#include "app/qt/ThumbnailCache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QUrl>

#include <sys/stat.h>

#include "core/AtomicFile.h"

QString ThumbnailCacheRoot()
{
    const QByteArray xdg = qgetenv("XDG_CACHE_HOME");
    // The variable counts only when it holds an absolute path.
    const QString base = !xdg.isEmpty() && xdg.startsWith('/') ? QFile::decodeName(xdg)
                                                                : QDir::homePath() + "/.cache";
    return base + "/thumbnails";
}

QString ThumbnailUri(const std::filesystem::path& absolutePath)
{
    return QString::fromLatin1(QUrl::fromLocalFile(QFile::decodeName(absolutePath.c_str())).toEncoded());
}

QString ThumbnailFileName(const QString& uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri.toUtf8(), QCryptographicHash::Md5).toHex()) + ".png";
}

QImage ReadCachedThumbnail(const std::filesystem::path& absolutePath, int64_t modified, int size)
{
    const QString uri = ThumbnailUri(absolutePath);
    const QString name = ThumbnailFileName(uri);
    for (const char* folder : {"/normal/", "/large/"}) {
        // The reader's own text lookup splits keys at their first colon, so
        // the keys are taken from the read image.
        QImage image(ThumbnailCacheRoot() + folder + name, "PNG");
        // A thumbnail of another file with the same hash, or of an older version, does not count.
        if (image.isNull() || image.text("Thumb::URI") != uri || image.text("Thumb::MTime") != QString::number(modified))
            continue;
        if (image.width() > size || image.height() > size)
            image = image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        return image;
    }
    return {};
}

bool WriteCachedThumbnail(const std::filesystem::path& absolutePath, int64_t modified, const QImage& thumbnail)
{
    const QString folder = ThumbnailCacheRoot() + "/normal";
    // The cache's folders are private to the user.
    if (!QDir(folder).exists()) {
        if (!QDir().mkpath(folder))
            return false;
        for (const QString& made : {ThumbnailCacheRoot(), folder})
            ::chmod(QFile::encodeName(made).constData(), 0700);
    }
    const QString uri = ThumbnailUri(absolutePath);
    QImage tagged = thumbnail;
    tagged.setText("Thumb::URI", uri);
    tagged.setText("Thumb::MTime", QString::number(modified));
    tagged.setText("Software", "Quorrel");
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!tagged.save(&buffer, "PNG"))
        return false;
    const std::filesystem::path target(QFile::encodeName(folder + "/" + ThumbnailFileName(uri)).toStdString());
    AtomicFile file;
    if (!file.Create(target) || !file.Write(bytes.constData(), size_t(bytes.size())) || !file.Commit(true))
        return false;
    ::chmod(target.c_str(), 0600);
    return true;
}
