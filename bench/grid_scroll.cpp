// Scrolling the app grid: a window of 1280 by 800 holds 20, 100 or 500 cards, and a 5 s
// sweep of the page's contentY (down and back up) is drawn. Each case runs in a process of
// its own (this program started again with --case), which reports the time to its first
// frame, the 95th percentile of the intervals between swapped frames during the sweep,
// and its resident memory after the sweep.
//
// The cases: "plain", rounded Rectangles in the grid's places (the baseline); "grid", the
// AppGrid of AppCards the Discover screen shows, inside the page it scrolls with; "rows",
// the same cards in a ListView of rows, which makes only the rows in view. Printed per count: min and median over the runs,
// and the ratios the grid answers to:
//   p95 of the grid / p95 of plain at 100 cards, to stay at most 1.5;
//   first frame of the grid / first frame of lazy rows at 500 cards, to stay at most 2
//   (the grid makes only the cards near the screen).
//
//   xvfb-run -a -s "-screen 0 1280x800x24" bench_grid_scroll [--runs N]
//
// Under Xvfb the frames are drawn by llvmpipe on the CPU: the figures compare the cases
// with each other, never with a desktop's.

#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include "AppValues.h"
#include "bench_program.h"

Q_IMPORT_QML_PLUGIN(Zembrot_PelloPlugin)

namespace {

const char* const kUsage =
    "usage: bench_grid_scroll [--runs N]   (3 runs by default, under an X server)\n";

// The page: a Flickable over the cards for "plain" and "grid", the ListView itself for
// "rows". The sweep starts when C++ sets `sweeping`.
const char* const scene = R"(
import QtQuick
import QtQuick.Window
import Zembrot.Pello

Window {
    id: window
    width: 1280
    height: 800
    color: Theme.canvas
    property var apps: []
    property string kind: "grid"
    property bool sweeping: false
    readonly property Flickable scroller: kind === "rows" ? rowsView : page
    readonly property var columns: Cards.gridColumns(1280 - 72)
    signal swept()

    Flickable {
        id: page
        visible: window.kind !== "rows"
        anchors.fill: parent
        contentWidth: width
        contentHeight: loader.y + loader.height + 40
        Loader {
            id: loader
            x: 36
            y: 20
            width: page.width - 72
            active: window.kind !== "rows"
            sourceComponent: window.kind === "grid" ? grid : plain
        }
    }
    Component {
        id: grid
        AppGrid {
            apps: window.apps
            scroller: page
        }
    }
    Component {
        id: plain
        Item {
            height: rectangles.height
            Grid {
                id: rectangles
                anchors.horizontalCenter: parent.horizontalCenter
                columns: window.columns.count
                columnSpacing: 18
                rowSpacing: 18
                Repeater {
                    model: window.apps.length
                    Rectangle {
                        width: window.columns.width
                        height: 106
                        radius: 22
                        color: Theme.cardFill
                        border.width: 0.5
                        border.color: Theme.cardStroke
                    }
                }
            }
        }
    }
    ListView {
        id: rowsView
        visible: window.kind === "rows"
        anchors.fill: parent
        topMargin: 20
        bottomMargin: 40
        spacing: 18
        model: window.kind === "rows" ? Math.ceil(window.apps.length / window.columns.count) : 0
        delegate: Row {
            id: row
            required property int index
            x: 36
            spacing: 18
            Repeater {
                model: Math.min(window.columns.count, window.apps.length - row.index * window.columns.count)
                AppCard {
                    required property int index
                    width: window.columns.width
                    app: window.apps[row.index * window.columns.count + index]
                }
            }
        }
    }

    SequentialAnimation {
        running: window.sweeping
        NumberAnimation {
            target: window.scroller
            property: "contentY"
            from: window.scroller.originY
            to: window.scroller.originY + Math.max(0, window.scroller.contentHeight - window.scroller.height)
            duration: 2500
        }
        NumberAnimation {
            target: window.scroller
            property: "contentY"
            to: window.scroller.originY
            duration: 2500
        }
        ScriptAction { script: window.swept() }
    }
}
)";

// Apps of every look the grid shows: installed or not, an update, a beta pill.
QVariantList appsFor(int count) {
  static const char* const accents[] = {"#e0664f", "#2d8a6e", "#d99a1c", "#3a6ee8", "#a84fd6",
                                        "#39414f", "#1f8fb3", "#5b54f0"};
  static const char* const categories[] = {"productivity", "writing", "developer", "finance",
                                           "graphics", "security", "utilities", "media"};
  QVariantList apps;
  for (int i = 0; i < count; ++i) {
    pello::AppView app;
    app.id = "app" + std::to_string(i);
    app.name = "App " + std::to_string(i);
    app.tagline = "Does one thing well, and a second thing on Tuesdays.";
    app.category = categories[i % 8];
    app.accent = accents[i % 8];
    app.listed = true;
    app.installable = true;
    app.latestVersion = "2.0";
    if (i % 3 != 0) app.available = pello::ReleaseView{.version = "2.0"};
    if (i % 3 == 1) app.installed = pello::InstalledView{.version = "1.0"};
    if (i % 5 == 0 && app.available) app.available->channel = pello::Channel::beta;
    apps.push_back(appValue(app, std::nullopt));
  }
  return apps;
}

long residentKiB() {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

// One case in this process: prints "firstFrameMs p95Ms rssKiB".
int runCase(const QString& kind, int count) {
  QQmlEngine engine;
  engine.addImportPath(":/");
  QQmlComponent component(&engine);
  component.setData(scene, QUrl("qrc:/bench/GridScroll.qml"));
  const QVariantList apps = appsFor(count);

  std::mutex lock;
  std::vector<qint64> swaps;  // nanoseconds since `clock` started
  QElapsedTimer clock;
  clock.start();
  std::unique_ptr<QObject> root(component.createWithInitialProperties(
      {{"apps", apps}, {"kind", kind}}));
  auto* window = qobject_cast<QQuickWindow*>(root.get());
  if (!window) {
    std::fprintf(stderr, "grid_scroll: %s\n", qPrintable(component.errorString()));
    return 2;
  }
  // The threaded render loop swaps on its own thread.
  QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
    std::lock_guard guard(lock);
    swaps.push_back(clock.nsecsElapsed());
  }, Qt::DirectConnection);
  // The pointer rests off the window: the cards the sweep carries under it would rise and
  // glow, which the plain rectangles can't.
  if (QScreen* screen = window->screen()) QCursor::setPos(screen, screen->geometry().bottomRight() + QPoint(10, 10));
  window->show();

  QEventLoop loop;
  QObject::connect(window, SIGNAL(swept()), &loop, SLOT(quit()));
  // The sweep starts once the first frame is up and the page has settled for a moment.
  QTimer::singleShot(0, [&] {
    auto waitFirst = std::make_shared<QTimer>();
    waitFirst->setInterval(5);
    QObject::connect(waitFirst.get(), &QTimer::timeout, [&, waitFirst] {
      std::lock_guard guard(lock);
      if (swaps.empty()) return;
      waitFirst->stop();
      QTimer::singleShot(300, [&] {
        {
          std::lock_guard guard(lock);
          swaps.erase(swaps.begin() + 1, swaps.end());
        }
        window->setProperty("sweeping", true);
      });
    });
    waitFirst->start();
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  loop.exec();

  std::vector<double> intervals;
  {
    std::lock_guard guard(lock);
    for (std::size_t i = 2; i < swaps.size(); ++i)
      intervals.push_back(double(swaps[i] - swaps[i - 1]) / 1e6);
    if (swaps.empty() || intervals.empty()) {
      std::fprintf(stderr, "grid_scroll: no frames\n");
      return 2;
    }
  }
  std::sort(intervals.begin(), intervals.end());
  const double p95 = intervals[std::min(intervals.size() - 1, intervals.size() * 95 / 100)];
  std::printf("%.3f %.3f %ld\n", double(swaps.front()) / 1e6, p95, residentKiB());
  return 0;
}

struct Figures {
  std::vector<double> firstFrame, p95, rss;
};

double minOf(std::vector<double> values) { return *std::min_element(values.begin(), values.end()); }
double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before the application, which needs a display.
  bench_support::answer_help(argc, argv, kUsage);
  QGuiApplication application(argc, argv);
  const QStringList arguments = application.arguments();
  if (int at = int(arguments.indexOf("--case")); at >= 0 && at + 2 < arguments.size())
    return runCase(arguments[at + 1], arguments[at + 2].toInt());
  bench_support::refuse_unless(
      argc == 1 || (argc == 3 && std::string_view(argv[1]) == "--runs" && bench_support::is_count(argv[2])),
      kUsage);

  int runs = 3;
  if (int at = int(arguments.indexOf("--runs")); at >= 0 && at + 1 < arguments.size())
    runs = std::max(1, arguments[at + 1].toInt());
  std::map<std::pair<QString, int>, Figures> figures;
  for (int run = 0; run < runs; ++run)
    for (int count : {20, 100, 500})
      for (const QString& kind : {QString("plain"), QString("grid"), QString("rows")}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(application.applicationFilePath(),
                    {"--case", kind, QString::number(count)});
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
          std::fprintf(stderr, "grid_scroll: %s at %d failed\n", qPrintable(kind), count);
          return 1;
        }
        const QList<QByteArray> values = child.readAllStandardOutput().trimmed().split(' ');
        Figures& f = figures[{kind, count}];
        f.firstFrame.push_back(values.value(0).toDouble());
        f.p95.push_back(values.value(1).toDouble());
        f.rss.push_back(values.value(2).toDouble() / 1024);
      }

  std::printf("%d runs; min / median\n", runs);
  std::printf("%-6s %6s %22s %22s %22s\n", "case", "cards", "first frame (ms)", "p95 frame (ms)",
              "RSS (MiB)");
  for (const auto& [key, f] : figures)
    std::printf("%-6s %6d %10.1f / %9.1f %10.1f / %9.1f %10.1f / %9.1f\n", qPrintable(key.first),
                key.second, minOf(f.firstFrame), medianOf(f.firstFrame), minOf(f.p95),
                medianOf(f.p95), minOf(f.rss), medianOf(f.rss));
  const auto median = [&](const char* kind, int count, auto member) {
    return medianOf(figures[{kind, count}].*member);
  };
  std::printf("grid p95 / plain p95 at 100: %.2f (target at most 1.5)\n",
              median("grid", 100, &Figures::p95) / median("plain", 100, &Figures::p95));
  std::printf("grid first frame / lazy rows first frame at 500: %.2f (target at most 2)\n",
              median("grid", 500, &Figures::firstFrame) / median("rows", 500, &Figures::firstFrame));
  return 0;
}
