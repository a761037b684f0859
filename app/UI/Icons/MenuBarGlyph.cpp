#include "MenuBarGlyph.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <cmath>

namespace MenuBarGlyph {

namespace {

constexpr qreal side = 18;

// Drawn in the 18-point space, origin top left.
void draw(QPainter& painter, bool dot, const QColor& ink) {
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  struct Square {
    qreal at;
    qreal alpha;
  };
  for (Square square : {Square{1.5, 0.45}, Square{4, 0.7}, Square{6.5, 1.0}}) {
    QColor colour = ink;
    colour.setAlphaF(square.alpha);
    QPainterPath path;
    path.addRoundedRect(QRectF(square.at, square.at, 10, 10), 2.8, 2.8);
    painter.fillPath(path, colour);
  }
  if (!dot) return;
  // The gap first, cut through whatever the squares left there, then the dot in its middle
  // with a clear ring of 1.25 points.
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  painter.setBrush(Qt::black);
  painter.drawEllipse(QRectF(11, 0, 7.5, 7.5));
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  QColor opaque = ink;
  opaque.setAlphaF(1);
  painter.setBrush(opaque);
  painter.drawEllipse(QRectF(12.25, 1.25, 5, 5));
}

}  // namespace

QImage image(bool dot) { return image(dot, 2, Qt::black); }

QImage image(bool dot, qreal devicePixelRatio, const QColor& ink) {
  int pixels = static_cast<int>(std::ceil(side * devicePixelRatio));
  QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  picture.fill(Qt::transparent);
  // The scale is set by hand: a painter leaves a ratio below 1 out, which would draw the
  // glyph at full size into a smaller image and cut it off at the edge.
  {
    QPainter painter(&picture);
    painter.scale(devicePixelRatio, devicePixelRatio);
    draw(painter, dot, ink);
  }
  picture.setDevicePixelRatio(devicePixelRatio);
  return picture;
}

}  // namespace MenuBarGlyph

MenuBarGlyphView::MenuBarGlyphView(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setImplicitSize(18, 18);
}

void MenuBarGlyphView::setDot(bool dot) {
  if (dot == dot_) return;
  dot_ = dot;
  Q_EMIT dotChanged();
  update();
}

void MenuBarGlyphView::setInk(const QColor& ink) {
  if (ink == ink_) return;
  ink_ = ink;
  Q_EMIT inkChanged();
  update();
}

void MenuBarGlyphView::paint(QPainter* painter) {
  qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
  qreal scale = std::min(width(), height()) / 18.0;
  QImage picture = MenuBarGlyph::image(dot_, ratio * scale, ink_);
  picture.setDevicePixelRatio(ratio);
  painter->drawImage(QPointF(0, 0), picture);
}
