// The idle baseline: a tray icon with the application's tray menu and nothing else.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "../bench_program.h"

int main(int argc, char** argv) {
  const char* const usage = "usage: bench_min_tray   (the idle baseline of bench/app/run)\n";
  // Before the application, which needs a display; it takes its own options out.
  bench_support::answer_help(argc, argv, usage);
  QApplication app(argc, argv);
  bench_support::refuse_unless(argc == 1, usage);
  app.setQuitOnLastWindowClosed(false);
  QMenu menu;
  menu.addAction("All apps up to date")->setEnabled(false);
  menu.addSeparator();
  menu.addAction("Check for Updates\tCtrl+R");
  menu.addAction("Open Zembrot");
  menu.addAction("Settings…");
  menu.addSeparator();
  QObject::connect(menu.addAction("Quit Zembrot"), &QAction::triggered, &app, &QApplication::quit);
  QPixmap icon(22, 22);
  icon.fill(Qt::darkBlue);
  QSystemTrayIcon tray{QIcon(icon)};
  tray.setContextMenu(&menu);
  tray.show();
  return app.exec();
}
