#pragma once
// Icons of the desktop's icon theme for QML, through the "systemicon" image provider:
// "image://systemicon/folder". The fallback theme is Adwaita; where no theme is set (an
// offscreen or bare session) hicolor in /usr/share/icons is searched too. An icon the
// theme lacks gives a transparent image, so a picture without it simply goes without.

#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QtQml/qqmlregistration.h>

class SystemIconProvider final : public QQuickImageProvider {
 public:
  SystemIconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

class SystemIcons : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  // Sets up the theme look-up once and registers the provider with each engine.
  // Qt 6.4 makes a default-constructible singleton itself, skipping `create`: no default.
  static SystemIcons* create(QQmlEngine* engine, QJSEngine*);
  explicit SystemIcons(QObject* parent) : QObject(parent) {}

  // Whether the theme has the icon; the image's address when it has, else "".
  Q_INVOKABLE bool has(const QString& name) const;
  Q_INVOKABLE QString source(const QString& name) const;

  // The theme look-up as the provider uses it; safe to call more than once.
  static void setUpThemes();
};
