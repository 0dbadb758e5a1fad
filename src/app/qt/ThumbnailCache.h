// The desktop's shared thumbnail cache: $XDG_CACHE_HOME/thumbnails (else
// ~/.cache/thumbnails), a PNG per file in normal (128 pixels) or large
// (256), named by the MD5 of the file's URI and carrying Thumb::URI and
// Thumb::MTime, so that file managers and the grid share their thumbnails.
#pragma once

#include <QImage>
#include <QString>

#include <cstdint>
#include <filesystem>

inline constexpr int kNormalThumbnailSize = 128;
inline constexpr int kLargeThumbnailSize = 256;

// The cache's folder.
QString ThumbnailCacheRoot();
// The file's URI: file:// and the absolute path, percent-encoded.
QString ThumbnailUri(const std::filesystem::path& absolutePath);
// The name of a thumbnail of that URI: 32 hex digits of its MD5 and ".png".
QString ThumbnailFileName(const QString& uri);

// A cached thumbnail of the file whose URI and modification time match, from
// normal or else large, at most `size` pixels along its longest side; null
// when there is none.
QImage ReadCachedThumbnail(const std::filesystem::path& absolutePath, int64_t modified,
                           int size = kNormalThumbnailSize);
// Writes the thumbnail into normal, through a temporary file that is renamed
// into place; no other file is written. False when it could not be written.
bool WriteCachedThumbnail(const std::filesystem::path& absolutePath, int64_t modified, const QImage& thumbnail);
