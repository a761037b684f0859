// Soft shadows at every scale factor: the shadow scene (children/ShadowScene.h) drawn by a
// program of its own under QT_SCALE_FACTOR 1, 1.25, 1.5 and 2, as a desktop at 100 %, 125 %,
// 150 % or 200 % draws it, by OpenGL and by the software renderer, shows each shadow as
// soft, and where, it is at 1×. Runs under an X server (the renderers are the window's).

#include "Shadows.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>

#include "ShadowScene.h"
#include "TestSuites.h"

namespace shadows_suite {

using shadow_scene::Drawn;

// The shadow at 1×, the whole shape blurred in one piece (no nine-patch), laid over white:
// the colour at the middle of the logical pixel `at`, between the picture's pixels.
QColor expected(const Drawn& shadow, const QImage& whole, QPoint at) {
  const qreal reach = ShadowImages::reach(shadow.blur);
  // Where the middle of `at` falls in the picture, in pixels whose middles are whole.
  const QPointF in = QPointF(at) - shadow.shape.topLeft() + QPointF(reach, reach - shadow.offsetY);
  const auto alphaAt = [&](int x, int y) {
    return whole.rect().contains(x, y) ? qAlpha(whole.pixel(x, y)) / 255.0 : 0.0;
  };
  const int x = int(std::floor(in.x())), y = int(std::floor(in.y()));
  const double fx = in.x() - x, fy = in.y() - y;
  const double alpha =
      shadow.colour.alphaF() * ((alphaAt(x, y) * (1 - fx) + alphaAt(x + 1, y) * fx) * (1 - fy) +
                                (alphaAt(x, y + 1) * (1 - fx) + alphaAt(x + 1, y + 1) * fx) * fy);
  const auto mix = [&](double ink) {
    return int(std::lround(255 * (1 - alpha) + 255 * ink * alpha));
  };
  return QColor(mix(shadow.colour.redF()), mix(shadow.colour.greenF()), mix(shadow.colour.blueF()));
}

// The logical pixel `at` of a picture drawn at `ratio`: the device pixels under it, each
// weighed by how much of it lies inside.
QColor logicalPixel(const QImage& drawn, double ratio, QPoint at) {
  double red = 0, green = 0, blue = 0, total = 0;
  const auto overlap = [](double from, double to, int pixel) {
    return std::max(0.0, std::min(to, pixel + 1.0) - std::max(from, double(pixel)));
  };
  const double left = at.x() * ratio, right = (at.x() + 1) * ratio;
  const double top = at.y() * ratio, bottom = (at.y() + 1) * ratio;
  for (int y = int(std::floor(top)); y < int(std::ceil(bottom)); ++y)
    for (int x = int(std::floor(left)); x < int(std::ceil(right)); ++x) {
      const double weight = overlap(left, right, x) * overlap(top, bottom, y);
      const QColor colour = drawn.pixelColor(x, y);
      red += weight * colour.red();
      green += weight * colour.green();
      blue += weight * colour.blue();
      total += weight;
    }
  return QColor(int(std::lround(red / total)), int(std::lround(green / total)),
                int(std::lround(blue / total)));
}

// A pixel's colour averaged with its eight neighbours'.
template <typename ColourAt>
QColor withNeighbours(QPoint at, const ColourAt& colourAt) {
  int red = 0, green = 0, blue = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const QColor colour = colourAt(at + QPoint(dx, dy));
      red += colour.red();
      green += colour.green();
      blue += colour.blue();
    }
  return QColor(red / 9, green / 9, blue / 9);
}

class ShadowsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void everyShadowIsWhereAndAsSoftAsAtOne_data() {
    QTest::addColumn<double>("factor");
    QTest::addColumn<QString>("renderer");
    for (const char* renderer : {"opengl", "software"})
      for (double factor : {1.0, 1.25, 1.5, 2.0})
        QTest::newRow(qPrintable(QString("%1 at %2").arg(renderer).arg(factor)))
            << factor << renderer;
  }
  void everyShadowIsWhereAndAsSoftAsAtOne() {
    QFETCH(double, factor);
    QFETCH(QString, renderer);
    const QString program = qEnvironmentVariable("PELLO_SHADOW_SCENE");
    QVERIFY2(!program.isEmpty(), "PELLO_SHADOW_SCENE names the program that draws the scene");
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath("scene.png");
    QProcess scene;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_SCALE_FACTOR", QString::number(factor));
    environment.remove("QT_QPA_PLATFORM");
    if (renderer == "software")
      environment.insert("QT_QUICK_BACKEND", "software");
    else
      environment.insert("QSG_RHI_BACKEND", "opengl");
    scene.setProcessEnvironment(environment);
    scene.setProcessChannelMode(QProcess::ForwardedChannels);
    scene.start(program, {file});
    QVERIFY(scene.waitForFinished(60000));
    QCOMPARE(scene.exitCode(), 0);
    const QImage drawn(file);
    QCOMPARE(drawn.size(), (QSizeF(shadow_scene::width, shadow_scene::height) * factor).toSize());

    for (const Drawn& shadow : shadow_scene::shadows) {
      const QImage whole =
          ShadowImages::render(shadow.shape.size(), shadow.radius, shadow.blur, shadow.colour);
      // Every logical pixel the shadow may reach, and a few beyond, against the 1× picture,
      // each with its neighbours: an edge that a fractional factor puts a device pixel over
      // is no fault, a patch of shadow out of place is.
      const int reach = int(ShadowImages::reach(shadow.blur)) + 4;
      const QRect around = shadow.shape.toRect().adjusted(-reach, -reach, reach, reach + 4);
      int worst = 0;
      QPoint worstAt;
      QColor worstDrawn, worstExpected;
      for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x) {
          const QColor got =
              withNeighbours({x, y}, [&](QPoint at) { return logicalPixel(drawn, factor, at); });
          const QColor want =
              withNeighbours({x, y}, [&](QPoint at) { return expected(shadow, whole, at); });
          const int off =
              std::max({std::abs(got.red() - want.red()), std::abs(got.green() - want.green()),
                        std::abs(got.blue() - want.blue())});
          if (off > worst) {
            worst = off;
            worstAt = {x, y};
            worstDrawn = got;
            worstExpected = want;
          }
        }
      QVERIFY2(worst <= 10, qPrintable(QString("%1: at (%2, %3) drawn %4 where 1× has %5")
                                           .arg(shadow.name)
                                           .arg(worstAt.x())
                                           .arg(worstAt.y())
                                           .arg(worstDrawn.name(), worstExpected.name())));
    }
  }
};

PELLO_TEST_MAIN(ShadowsTest)

}  // namespace shadows_suite

#include "shadows_test.moc"
