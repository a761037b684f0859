#pragma once
// The small picture of the maker's mark in the tray: three stepped rounded squares, with a
// dot in a round gap at the top right while an app needs attention.
//
// Only its alpha carries the drawing. Linux trays don't tint template images, so whoever
// shows it picks the ink: black on a light panel, white on a dark one.

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace MenuBarGlyph {

// 18 × 18 points at device pixel ratio 2 (36 × 36 pixels), in black.
QImage image(bool dot);
// The same drawing at any ratio, in any ink.
QImage image(bool dot, qreal devicePixelRatio, const QColor& ink);

}  // namespace MenuBarGlyph

// The glyph in a view (the onboarding's picture of the menu bar, the design pages), drawn
// at the view's own resolution.
class MenuBarGlyphView : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool dot READ dot WRITE setDot NOTIFY dotChanged)
  Q_PROPERTY(QColor ink READ ink WRITE setInk NOTIFY inkChanged)

 public:
  explicit MenuBarGlyphView(QQuickItem* parent = nullptr);
  bool dot() const { return dot_; }
  void setDot(bool dot);
  QColor ink() const { return ink_; }
  void setInk(const QColor& ink);
  void paint(QPainter* painter) override;

 Q_SIGNALS:
  void dotChanged();
  void inkChanged();

 private:
  bool dot_ = false;
  QColor ink_ = Qt::black;
};
