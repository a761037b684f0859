#pragma once
// Turning image bytes into the decoded image a view needs: never larger than its pixel
// limit, turned upright, in sRGB, premultiplied. Also the one way a local image file is read.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <optional>

namespace ImageDecoding {

// Local image files above this are refused unread.
inline constexpr qint64 maximumFileBytes = 64 * 1024 * 1024;

// The image scaled down (never up) so that its larger side is at most `maxPixels`, with
// its orientation applied; a null image when the bytes don't decode.
QImage downsample(const QByteArray& bytes, int maxPixels);

// The bytes of a regular file of at most maximumFileBytes; none for anything else (a
// folder, a FIFO, a device, a larger file, a read error).
std::optional<QByteArray> readImageFile(const QString& path);

}  // namespace ImageDecoding
