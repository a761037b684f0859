// The keyboard's focus on the Discover screen, light and dark: Tab after Tab through the
// whole screen, the control with the focus stands whole in view and draws its focus ring,
// which stands out at least 3:1 from what is drawn on either side of it.

#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <string>

#include "Appearance.h"
#include "InterfaceStore.h"
#include "MainWindowRig.h"
#include "TestSuites.h"
#include "TestSupport.h"

namespace keyboard_focus_suite {

InterfaceState welcomed() {
  InterfaceState state;
  state.hasCompletedWelcome = true;
  state.hasDismissedAdoptionNote = true;
  return state;
}

// WCAG's contrast of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& colour) {
    const auto linear = [](double c) {
      return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor& colour, const QColor& under) {
  const double a = colour.alphaF();
  return QColor::fromRgbF(float(colour.redF() * a + under.redF() * (1 - a)),
                          float(colour.greenF() * a + under.greenF() * (1 - a)),
                          float(colour.blueF() * a + under.blueF() * (1 - a)));
}

// The focus ring in `item` that shows the focus of `control`.
QQuickItem* ringOf(QQuickItem* control, QQuickItem* item = nullptr) {
  if (!item) item = control;
  if (item->objectName() == "focusRing" &&
      item->property("control").value<QQuickItem*>() == control)
    return item;
  for (QQuickItem* child : item->childItems())
    if (QQuickItem* ring = ringOf(control, child)) return ring;
  return nullptr;
}

QString describe(QQuickItem* item) {
  return QString("%1 \"%2\" %3")
      .arg(item->metaObject()->className(), item->objectName(), item->property("text").toString());
}

// Why `item` isn't whole in view (empty when it is): outside the window, or cut by an item
// around it that clips (a scrolling page, the chips' row, the featured pager).
QString outOfView(QQuickItem* item, const QSize& window) {
  const QRectF rect = item->mapRectToScene(item->boundingRect());
  const auto inside = [&](const QRectF& room) {
    return rect.left() >= room.left() - 0.5 && rect.top() >= room.top() - 0.5 &&
           rect.right() <= room.right() + 0.5 && rect.bottom() <= room.bottom() + 0.5;
  };
  if (!inside(QRectF(QPointF(0, 0), QSizeF(window)))) return "outside the window";
  for (QQuickItem* up = item->parentItem(); up; up = up->parentItem())
    if (up->clip() && !inside(up->mapRectToScene(up->boundingRect())))
      return "cut by " + describe(up);
  qreal opacity = 1;
  for (QQuickItem* up = item; up; up = up->parentItem()) opacity *= up->opacity();
  if (!item->isVisible() || opacity < 0.01) return "invisible";
  return {};
}

class KeyboardFocusTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Appearance::instance().setReduceMotion(true);
  }
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }
  void cleanup() { Appearance::instance().setDark(false); }

  void everyTabStopIsInViewAndDrawsItsRing_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void everyTabStopIsInViewAndDrawsItsRing() {
    QFETCH(bool, dark);
    Appearance::instance().setDark(dark);
    const std::string snapshot =
        readFile(std::string(pelloAppTestDir()) + "/fixtures/discover.json");
    MainWindowRig rig{welcomed(), snapshot.c_str()};
    QVERIFY(QTest::qWaitForWindowActive(rig.window()));
    QTRY_VERIFY(rig.item("discoverGrid") && rig.item("discoverGrid")->height() > 0);

    QQuickItem* first = nullptr;
    int stops = 0;
    for (; stops < 60; ++stops) {
      QTest::keyClick(rig.window(), Qt::Key_Tab);
      QQuickItem* focused = rig.window()->activeFocusItem();
      QVERIFY(focused);
      if (focused == first) break;
      if (!first) first = focused;
      const QString where = QString("stop %1, %2").arg(stops).arg(describe(focused));
      QString away;
      QTRY_VERIFY2((away = outOfView(focused, rig.window()->size())).isEmpty(),
                   qPrintable(where + ": " + away));
      QQuickItem* ring = ringOf(focused);
      QVERIFY2(ring && ring->isVisible(), qPrintable(where + ": no focus ring"));

      // A card drawn once into a texture shows the change from its next frame on: two
      // frames are drawn before the picture is taken.
      QSignalSpy frames(rig.window(), &QQuickWindow::frameSwapped);
      QTRY_VERIFY(frames.count() >= 2 || (rig.window()->update(), false));
      const QImage image = rig.window()->grabWindow();
      // Drawn, at the middle of its top edge, and standing out from what is drawn just
      // beyond its outer and its inner edge there (the ring is 2 wide).
      const QColor colour = ring->property("ink").value<QColor>();
      const QPointF top = ring->mapToScene(QPointF(ring->width() / 2, 0));
      const QPoint onRing(int(top.x()), int(std::floor(top.y())) + 1);
      const QColor drawn = image.pixelColor(onRing);
      const QColor expected = over(colour, image.pixelColor(onRing - QPoint(0, 4)));
      QVERIFY2(std::abs(drawn.red() - expected.red()) + std::abs(drawn.green() - expected.green()) +
                       std::abs(drawn.blue() - expected.blue()) < 60,
               qPrintable(QString("%1: the ring is drawn %2, not %3")
                              .arg(where, drawn.name(), expected.name())));
      for (int row : {-2, 2}) {
        const QColor beside = image.pixelColor(onRing + QPoint(0, row));
        const double ratio = contrast(over(colour, beside), beside);
        QVERIFY2(ratio >= 3, qPrintable(QString("%1: the ring %2 beside %3 at %4:1")
                                            .arg(where, colour.name(), beside.name())
                                            .arg(ratio, 0, 'f', 2)));
      }
    }
    QVERIFY2(stops > 20, qPrintable(QString("%1 stops").arg(stops)));
    QVERIFY2(stops < 60, "Tab never came back to where it began");
  }
};

PELLO_TEST_MAIN(KeyboardFocusTest)

}  // namespace keyboard_focus_suite

#include "keyboard_focus_test.moc"
