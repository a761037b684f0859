#pragma once
// The screenshot gallery's and viewer's arithmetic for QML.

#include <QObject>
#include <QQuickTextDocument>
#include <QSizeF>
#include <QVariant>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

class AppPageRules : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  Q_INVOKABLE double thumbnailWidth(double width, double height, double shownHeight) const;
  // {target, enabled} of the strip's arrow one `step` from `current` (null: none yet).
  Q_INVOKABLE QVariantMap arrow(const QVariant& current, int step, int count) const;
  Q_INVOKABLE QSizeF viewerFrame(double width, double height, double pictureWidth,
                                 double pictureHeight) const;
  Q_INVOKABLE int viewerIndex(int index, int count) const;
  // Adds `points` of space between the lines of every paragraph of a text editor's
  // document, soon after the call; TextEdit has no line height of its own.
  Q_INVOKABLE void addLeading(QQuickTextDocument* document, double points) const;
};
