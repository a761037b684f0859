// Springs as easing curves: every spring the screens and the first run ask for gets a curve
// of its own, a critically damped one never overshoots, and once the slots are all taken a
// further spring eases and says so once. A suite of its own: it uses up the process's slots.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>
#include <set>
#include <utility>

#include "Spring.h"
#include "TestSuites.h"
#include "TestSupport.h"

namespace spring_slots_suite {

// Every (response, damping) written out in the application's QML and C++ sources.
std::set<std::pair<double, double>> springsInSources() {
  const QRegularExpression call(
      R"((?:springCurve|springDuration|Spring::curve)\(\s*([0-9.]+)\s*,\s*([0-9.]+)\s*\))");
  std::set<std::pair<double, double>> springs;
  const QString app = QDir(QString(pelloAppTestDir()) + "/..").canonicalPath();
  QDirIterator files(app, {"*.qml", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    const QString path = files.next();
    if (path.startsWith(app + "/tests/")) continue;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QString text = QString::fromUtf8(file.readAll());
    for (auto match = call.globalMatch(text); match.hasNext();) {
      const auto found = match.next();
      springs.insert({found.captured(1).toDouble(), found.captured(2).toDouble()});
    }
  }
  return springs;
}

class SpringSlotsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void everySpringInUseHasACurveOfItsOwn() {
    const auto springs = springsInSources();
    // The screens and the first run ask for a good twenty; fewer means the scan broke.
    QVERIFY2(springs.size() >= 20, qPrintable(QString::number(springs.size())));
    QVERIFY(springs.contains({0.55, 0.88}));
    QVERIFY(springs.contains({0.4, 1.0}));
    for (const auto& [response, damping] : springs) {
      const auto curve = Spring::curve(response, damping);
      QVERIFY2(curve.easing.type() == QEasingCurve::Custom,
               qPrintable(QString("(%1, %2) eases").arg(response).arg(damping)));
      // A curve of its own: it follows its spring, not another one's.
      const double t = 0.25;
      QVERIFY2(std::abs(curve.easing.valueForProgress(t) -
                        Spring::position(response, damping, t * curve.durationMs / 1000.0)) < 1e-3,
               qPrintable(QString("(%1, %2)").arg(response).arg(damping)));
    }
  }

  void aCriticallyDampedSpringNeverOvershoots() {
    const auto curve = Spring::curve(0.4, 1);
    double previous = 0;
    for (int step = 0; step <= 1000; ++step) {
      const double value = curve.easing.valueForProgress(step / 1000.0);
      QVERIFY2(value <= 1.0, qPrintable(QString::number(step)));
      QVERIFY(value >= previous - 1e-12);
      previous = value;
    }
    QCOMPARE(curve.easing.valueForProgress(1), 1.0);
  }

  void runningOutOfSlotsEasesAndSaysSoOnce() {
    TestLogSink log;
    int eased = 0;
    for (int i = 0; i < 100; ++i)
      if (Spring::curve(0.9 + i / 1000.0, 0.61).easing.type() != QEasingCurve::Custom) ++eased;
    QVERIFY(eased > 0);
    // Springs that have their slot keep it.
    QCOMPARE(Spring::curve(0.55, 0.88).easing.type(), QEasingCurve::Custom);
    int told = 0;
    for (const std::string& line : log.lines())
      if (line.find("Spring curves ran out of slots") != std::string::npos) ++told;
    QCOMPARE(told, 1);
  }
};

PELLO_TEST_GUILESS_MAIN(SpringSlotsTest)

}  // namespace spring_slots_suite

#include "spring_slots_test.moc"
