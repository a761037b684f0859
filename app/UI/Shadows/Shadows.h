#pragma once
// Soft shadows and glows under rounded shapes, as pre-blurred images.
//
// Blurring each icon or card live is what makes a grid slow; here one blurred nine-patch
// is made per corner radius, blur and colour and stretched with a BorderImage to any
// shape that is large enough. Shapes smaller than the blurred corners get an image of
// their exact size. Images come from the image provider "shadow"; opacity is left to the
// item, so one image serves every intensity.
//
// Qt Quick takes an image from a provider to be drawn at the window's device pixel ratio,
// and reads a BorderImage's borders in the image's pixels at that ratio. So each image is
// made at the ratio of the screen it is shown on: on a HiDPI screen a shadow is as soft,
// and in the same place, as at 1×.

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
// of room on every side, in pixels of `ratio` device pixels to the logical pixel. The
// image is `pixels` wide and high (its size at the ratio, rounded, when not given); the
// shape keeps its room from each edge of it.
QImage render(QSizeF size, qreal radius, qreal blur, const QColor& colour, qreal ratio = 1,
              QSize pixels = {});
// The nine-patch's border in logical pixels: a blurred corner, from the image's edge to
// where the shadow no longer changes along that edge.
int ninePatchBorder(qreal radius, qreal blur);

}  // namespace ShadowImages

class ShadowImageProvider final : public QQuickImageProvider {
 public:
  ShadowImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  // id: "<width>x<height>/<radius>/<blur>/<rrggbb>/<ratio>"; a size of 0x0 asks for the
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
  // width × height on a screen of device pixel `ratio`; it covers the shape grown by
  // `reach` on every side.
  Q_INVOKABLE QVariantMap patch(qreal width, qreal height, qreal radius, qreal blur,
                                const QColor& colour, qreal ratio = 1) const;
};
