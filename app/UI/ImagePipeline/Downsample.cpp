#include "Downsample.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ImageDecoding {

QImage downsample(const QByteArray& bytes, int maxPixels) {
  if (bytes.isEmpty() || maxPixels < 1) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // The stored size, before any rotation; scaling keeps the aspect, so the larger side ends
  // within the limit either way. JPEG scales while decoding, which is where memory is saved.
  QSize size = reader.size();
  // Qt's allocation limit is checked against the image a reader hands back, which is the
  // small one when it scales while decoding; a progressive JPEG still holds the whole
  // image's coefficients meanwhile, so a few hundred bytes that claim a huge size would
  // take gigabytes. An image is taken only as large as the limit would let it be whole.
  const qint64 allocationLimit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
  if (size.isValid() && allocationLimit > 0 &&
      qint64(size.width()) * size.height() * 4 > allocationLimit)
    return {};
  if (size.isValid() && std::max(size.width(), size.height()) > maxPixels) {
    QSize scaled = size.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio);
    reader.setScaledSize(scaled.expandedTo(QSize(1, 1)));
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  // A reader that can't scale hands the image back at full size.
  if (std::max(image.width(), image.height()) > maxPixels)
    image = image.scaled(maxPixels, maxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  image.convertTo(QImage::Format_ARGB32_Premultiplied);
  QColorSpace srgb(QColorSpace::SRgb);
  if (image.colorSpace().isValid() && image.colorSpace() != srgb)
    image.convertToColorSpace(srgb);
  return image;
}

std::optional<QByteArray> readImageFile(const QString& path) {
  // A FIFO or a device would block or act on being opened: only regular files are opened,
  // and the descriptor is checked again in case the path changed in between.
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QByteArray name = QFile::encodeName(path);
  int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  std::optional<QByteArray> result;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= maximumFileBytes) {
    QByteArray bytes(static_cast<qsizetype>(status.st_size), Qt::Uninitialized);
    qsizetype done = 0;
    bool failed = false;
    while (done < bytes.size()) {
      ssize_t got = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failed = got < 0;
        break;
      }
      done += got;
    }
    // A file that shrank while it was read gives what it held.
    if (!failed) {
      bytes.truncate(done);
      result = std::move(bytes);
    }
  }
  ::close(fd);
  return result;
}

}  // namespace ImageDecoding
