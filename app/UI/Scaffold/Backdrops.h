#pragma once
// The many-coloured backdrop's colours and the grain laid over it. The colour work is
// pure; `Backdrops` hands both to QML.

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <array>

#include "Legibility.h"
#include "Palette.h"

enum class AuroraStyle { vivid, wash };

// Nine colours in mesh order: top row left to right, then the middle and the bottom row.
std::array<RGB, 9> auroraColors(const Palette& palette, AuroraStyle style, bool dark);

// 128 × 128 pixels of grey then alpha, premultiplied: 32,768 bytes, the same every run.
QByteArray grainTile();
// The tile as an image Qt can draw (Qt has no grey+alpha format).
QImage grainImage();

class GrainImageProvider final : public QQuickImageProvider {
 public:
  GrainImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

class Backdrops : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  // Registers the grain's image provider with each engine that draws a backdrop.
  static Backdrops* create(QQmlEngine* engine, QJSEngine*);
  explicit Backdrops(QObject* parent) : QObject(parent) {}

  // The nine colours for an accent text and "vivid" or "wash".
  Q_INVOKABLE QVariantList auroraColors(const QString& accent, const QString& style, bool dark) const;
};
