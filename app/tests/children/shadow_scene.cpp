// Draws the shadow scene (ShadowScene.h) in a window and writes the window's picture, in
// device pixels, to the PNG file named by its argument. Run it under QT_SCALE_FACTOR (and
// QT_QUICK_BACKEND) to draw the scene as a scaled desktop (or a renderer) does. Ends with 1,
// saying why, when the window isn't drawn.

#include <QtQml/qqmlextensionplugin.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <cstdio>
#include <memory>

#include "ShadowScene.h"

Q_IMPORT_QML_PLUGIN(Zembrot_PelloPlugin)

int main(int argc, char** argv) {
  QGuiApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: pello_shadow_scene OUT.png\n");
    return 2;
  }
  QQmlEngine engine;
  engine.addImportPath(":/");
  QQmlComponent component(&engine);
  component.setData(shadow_scene::qml().toUtf8(), QUrl("file:///shadow_scene.qml"));
  std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
  if (!window) {
    std::fprintf(stderr, "no window: %s\n", qPrintable(component.errorString()));
    return 1;
  }
  if (!QTest::qWaitForWindowExposed(window.get())) {
    std::fprintf(stderr, "the window was never shown\n");
    return 1;
  }
  const QImage picture = window->grabWindow();
  if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "no picture written to %s\n", argv[1]);
    return 1;
  }
  return 0;
}
