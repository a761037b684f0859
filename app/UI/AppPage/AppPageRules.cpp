#include "AppPageRules.h"

#include <algorithm>
#include <limits>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "ScreenshotGeometry.h"

namespace {

// The catalog's sizes are unsigned 32-bit counts; anything else QML hands over is cut to them.
std::uint32_t picturePixels(double value) {
  if (!(value > 0)) return 0;
  return std::uint32_t(std::min(value, double(std::numeric_limits<std::uint32_t>::max())));
}

}  // namespace

double AppPageRules::thumbnailWidth(double width, double height, double shownHeight) const {
  return double(
      ScreenshotGeometry::thumbnailWidth(picturePixels(width), picturePixels(height), shownHeight));
}

QVariantMap AppPageRules::arrow(const QVariant& current, int step, int count) const {
  std::optional<int> from;
  if (current.isValid() && !current.isNull()) from = current.toInt();
  const auto arrow = ScreenshotGeometry::arrow(from, step, count);
  return {{"target", arrow.target}, {"enabled", arrow.enabled}};
}

QSizeF AppPageRules::viewerFrame(double width, double height, double pictureWidth,
                                 double pictureHeight) const {
  return ScreenshotGeometry::viewerFrame(width, height, picturePixels(pictureWidth),
                                         picturePixels(pictureHeight));
}

int AppPageRules::viewerIndex(int index, int count) const {
  return ScreenshotGeometry::viewerIndex(index, count);
}

void AppPageRules::addLeading(QQuickTextDocument* document, double points) const {
  if (!document || !document->textDocument()) return;
  // Later, from the event loop: an editor taking in its text lays the document out, and a
  // format change then crashes Qt's text layout. A document gone by then drops the call.
  QTextDocument* text = document->textDocument();
  QMetaObject::invokeMethod(
      text,
      [text, points] {
        QTextBlockFormat format;
        format.setLineHeight(points, QTextBlockFormat::LineDistanceHeight);
        for (QTextBlock block = text->begin(); block.isValid(); block = block.next())
          QTextCursor(block).mergeBlockFormat(format);
      },
      Qt::QueuedConnection);
}
