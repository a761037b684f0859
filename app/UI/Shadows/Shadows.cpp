#include "Shadows.h"

#include <QPainter>
#include <QPainterPath>
#include <QQmlEngine>
#include <algorithm>
#include <cmath>
#include <vector>

namespace ShadowImages {

namespace {

// Half-pixel steps keep the number of distinct images small.
qreal quantised(qreal value) { return std::round(std::max<qreal>(value, 0) * 2) / 2; }

// One pass of a separable Gaussian over the alpha plane, along rows or columns.
void blurPass(std::vector<float>& plane, int width, int height, const std::vector<float>& kernel,
              bool alongRows) {
  int half = static_cast<int>(kernel.size() / 2);
  std::vector<float> out(plane.size(), 0);
  int lines = alongRows ? height : width, length = alongRows ? width : height;
  for (int line = 0; line < lines; ++line) {
    for (int i = 0; i < length; ++i) {
      float sum = 0;
      for (int k = -half; k <= half; ++k) {
        int j = i + k;
        if (j < 0 || j >= length) continue;
        int at = alongRows ? line * width + j : j * width + line;
        sum += plane[at] * kernel[k + half];
      }
      out[alongRows ? line * width + i : i * width + line] = sum;
    }
  }
  plane.swap(out);
}

}  // namespace

qreal reach(qreal blur) { return std::ceil(1.5 * quantised(blur)); }

int ninePatchBorder(qreal radius, qreal blur) {
  return static_cast<int>(std::ceil(quantised(radius) + 2 * reach(blur)));
}

QImage render(QSizeF size, qreal radius, qreal blur, const QColor& colour, qreal ratio,
              QSize pixels) {
  if (!(ratio > 0)) return {};
  const qreal margin = reach(blur) * ratio;
  if (pixels.isEmpty())
    pixels = QSize(static_cast<int>(std::lround((size.width() + 2 * reach(blur)) * ratio)),
                   static_cast<int>(std::lround((size.height() + 2 * reach(blur)) * ratio)));
  const int width = pixels.width(), height = pixels.height();
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return {};
  QImage mask(width, height, QImage::Format_Alpha8);
  mask.fill(0);
  {
    // The shape keeps its room from each edge: the far corners of a nine-patch are read
    // from the image's far edges.
    QPainter painter(&mask);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(margin, margin, width - 2 * margin, height - 2 * margin),
                        radius * ratio, radius * ratio);
    painter.fillPath(path, Qt::black);
  }
  std::vector<float> plane(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const uchar* row = mask.constScanLine(y);
    for (int x = 0; x < width; ++x) plane[y * width + x] = row[x] / 255.0f;
  }
  double sigma = quantised(blur) / 2 * ratio;
  if (sigma > 0) {
    int half = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> kernel(2 * half + 1);
    double total = 0;
    for (int k = -half; k <= half; ++k)
      total += kernel[k + half] = static_cast<float>(std::exp(-(k * k) / (2 * sigma * sigma)));
    for (float& weight : kernel) weight = static_cast<float>(weight / total);
    blurPass(plane, width, height, kernel, true);
    blurPass(plane, width, height, kernel, false);
  }
  QImage shadow(width, height, QImage::Format_ARGB32_Premultiplied);
  QColor opaque = colour.toRgb();
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
    for (int x = 0; x < width; ++x) {
      float alpha = std::clamp(plane[y * width + x], 0.0f, 1.0f);
      row[x] = qPremultiply(qRgba(opaque.red(), opaque.green(), opaque.blue(),
                                  static_cast<int>(std::lround(alpha * 255))));
    }
  }
  return shadow;
}

}  // namespace ShadowImages

QImage ShadowImageProvider::requestImage(const QString& id, QSize* size, const QSize&) {
  // "<w>x<h>/<radius>/<blur>/<rrggbb>/<ratio>"
  QStringList parts = id.split(u'/');
  QImage image;
  if (parts.size() == 5) {
    QStringList extent = parts[0].split(u'x');
    qreal radius = parts[1].toDouble(), blur = parts[2].toDouble(), ratio = parts[4].toDouble();
    QColor colour = QColor::fromString(u'#' + parts[3]);
    if (extent.size() == 2 && colour.isValid() && ratio >= 0.25 && ratio <= 8) {
      QSizeF shape(extent[0].toDouble(), extent[1].toDouble());
      if (shape.isEmpty()) {
        // The nine-patch: its borders, in logical pixels, end inside a flat middle of a
        // few pixels, so that they do at any ratio, whose pixels they are read in.
        const qreal reach = ShadowImages::reach(blur);
        const qreal side = 2 * ShadowImages::ninePatchBorder(radius, blur) + 4;
        const int pixels = static_cast<int>(std::ceil(side * ratio));
        image = ShadowImages::render(QSizeF(side - 2 * reach, side - 2 * reach), radius, blur,
                                     colour, ratio, QSize(pixels, pixels));
      } else {
        image = ShadowImages::render(shape, radius, blur, colour, ratio);
      }
      // Said of the image too: the software renderer reads the nine-patch's borders in the
      // image's pixels by it.
      if (!image.isNull()) image.setDevicePixelRatio(ratio);
    }
  }
  if (size) *size = image.size();
  return image;
}

Shadows* Shadows::create(QQmlEngine* engine, QJSEngine*) {
  if (!engine->imageProvider(QStringLiteral("shadow")))
    engine->addImageProvider(QStringLiteral("shadow"), new ShadowImageProvider);
  return new Shadows(nullptr);
}

QVariantMap Shadows::patch(qreal width, qreal height, qreal radius, qreal blur,
                           const QColor& colour, qreal ratio) const {
  auto number = [](qreal value) { return QString::number(std::round(std::max<qreal>(value, 0) * 2) / 2); };
  qreal r = std::round(std::max<qreal>(radius, 0) * 2) / 2;
  qreal reach = ShadowImages::reach(blur);
  const int border = ShadowImages::ninePatchBorder(r, blur);
  QString ink = colour.name(QColor::HexRgb).mid(1);
  // The corners take `border` each of the drawn shadow, the shape grown by `reach`.
  bool stretches = std::min(width, height) + 2 * reach >= 2 * border + 1;
  QString extent = stretches ? QStringLiteral("0x0")
                             : QString::number(std::ceil(width)) + u'x' + QString::number(std::ceil(height));
  // Hundredths: 1.25 and 1.5 stay as they are, and a ratio's tiny drift makes no new image.
  const qreal scale = std::clamp<qreal>(std::round(ratio * 100) / 100, 0.25, 8);
  QString source = QStringLiteral("image://shadow/") + extent + u'/' + number(r) + u'/' +
                   number(blur) + u'/' + ink + u'/' + QString::number(scale);
  return {{"source", source}, {"border", stretches ? border : 0}, {"reach", reach}};
}
