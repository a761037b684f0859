// The start-up baseline: a Qt Quick ApplicationWindow with one Text, at the main window's
// size, reporting its first frame as the application does.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include "../bench_program.h"
#include "FirstFrameLog.h"

int main(int argc, char** argv) {
  const char* const usage = "usage: bench_min_quick   (the start-up baseline of bench/app/run)\n";
  // Before the application, which needs a display; it takes its own options out.
  bench_support::answer_help(argc, argv, usage);
  QGuiApplication app(argc, argv);
  bench_support::refuse_unless(argc == 1, usage);
  QQmlApplicationEngine engine;
  engine.loadData(R"(import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 1060
    height: 720
    visible: true
    title: "Baseline"
    Text { anchors.centerIn: parent; text: "Baseline" }
})");
  auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
  if (!window) return 1;
  reportFirstFrame(*window);
  return app.exec();
}
