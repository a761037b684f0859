#pragma once
// Soft shadows and glows under rounded shapes, as pre-blurred images.
//
// Blurring each icon or card live is what makes a grid slow; here one blurred nine-patch
// is made per corner radius, blur and colour and stretched with a BorderImage to any
// shape that is large enough. Shapes smaller than the blurred corners get an image of
// their exact size. Images come from the image provider "shadow"; opacity is left to the
// item, so one image serves every intensity.

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace ShadowImages {

// How far the blur reaches beyond the shape's edge. The blur follows a Gaussian whose
// standard deviation is half the blur radius.
qreal reach(qreal blur);
// A rounded rectangle of `size` with corner `radius`, blurred, in `colour`, with `reach`
// of room on every side.
QImage render(QSizeF size, qreal radius, qreal blur, const QColor& colour);

}  // namespace ShadowImages

class ShadowImageProvider final : public QQuickImageProvider {
 public:
  ShadowImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  // id: "<width>x<height>/<radius>/<blur>/<rrggbb>"; a size of 0x0 asks for the
  // nine-patch.
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

class Shadows : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  // Registers the image provider with each engine that uses shadows. (The constructor
  // takes a parent so that QML makes the singleton through this function.)
  static Shadows* create(QQmlEngine* engine, QJSEngine*);
  explicit Shadows(QObject* parent) : QObject(parent) {}

  // {source, border, reach}: what a BorderImage needs to draw the shadow of a shape of
  // width × height; it covers the shape grown by `reach` on every side.
  Q_INVOKABLE QVariantMap patch(qreal width, qreal height, qreal radius, qreal blur,
                                const QColor& colour) const;
};
