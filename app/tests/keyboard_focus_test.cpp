// The keyboard's focus on the Discover screen, light and dark: Tab after Tab through the
// whole screen and round to its top again, the control with the focus stands whole in view
// and draws its focus ring, which stands out at least 3:1 from what is drawn on either side
// of it, and no header is left cut by the page's edges. Through each first-run step, the
// ring hugs what it marks and never looks like a choice's selection.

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
#include "InterfaceState.h"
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

// Whether `item` lies inside `root`.
bool inside(QQuickItem* item, QQuickItem* root) {
  for (QQuickItem* up = item; up; up = up->parentItem())
    if (up == root) return true;
  return false;
}

// Every item under `item` (itself included) named `name`.
void named(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
  if (item->objectName() == name) out << item;
  for (QQuickItem* child : item->childItems()) named(child, name, out);
}

// A page title or section title that the scrolled page's edges cut through (empty when
// none is): each is wholly in view or wholly out of it.
QString cutHeader(QQuickItem* flickable) {
  const QRectF view = flickable->mapRectToScene(flickable->boundingRect());
  QList<QQuickItem*> titles;
  for (const char* name : {"headerTitle", "sectionTitle"}) named(flickable, name, titles);
  for (QQuickItem* title : titles) {
    if (!title->isVisible()) continue;
    const QRectF rect = title->mapRectToScene(title->boundingRect());
    const auto across = [&](qreal edge) {
      return rect.top() < edge - 0.5 && rect.bottom() > edge + 0.5;
    };
    if (across(view.top()) || across(view.bottom()))
      return QString("\"%1\" cut: %2 to %3 against %4 to %5")
          .arg(title->property("text").toString())
          .arg(rect.top())
          .arg(rect.bottom())
          .arg(view.top())
          .arg(view.bottom());
  }
  return {};
}

// The part of `item` that draws something: its words, filled or bordered shapes and
// pictures, the focus ring left out.
QRectF drawnRect(QQuickItem* item, QQuickItem* ring) {
  QRectF drawn;
  if (item == ring || !item->isVisible() || item->opacity() <= 0.01) return drawn;
  const QString kind = item->metaObject()->className();
  QRectF own;
  if (kind.startsWith("QQuickText") && !item->property("text").toString().isEmpty()) {
    own = QRectF(0, 0, std::min(item->width(), item->property("contentWidth").toReal()),
                 std::min(item->height(), item->property("contentHeight").toReal()));
    const int alignment = item->property("horizontalAlignment").toInt();
    if (alignment == Qt::AlignRight) own.moveLeft(item->width() - own.width());
    if (alignment == Qt::AlignHCenter) own.moveLeft((item->width() - own.width()) / 2);
  } else if (kind.startsWith("QQuickRectangle")) {
    const QColor fill = item->property("color").value<QColor>();
    QObject* border = item->property("border").value<QObject*>();
    const bool bordered = border && border->property("width").toReal() > 0 &&
                          border->property("color").value<QColor>().alpha() > 0;
    if (fill.alpha() > 0 || bordered) own = item->boundingRect();
  } else if (kind.startsWith("QQuickImage") || kind.startsWith("QQuickShape")) {
    own = item->boundingRect();
  }
  if (!own.isEmpty()) drawn = item->mapRectToScene(own);
  for (QQuickItem* child : item->childItems()) drawn |= drawnRect(child, ring);
  return drawn;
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

    auto* page = rig.item("discoverView")->property("flickable").value<QQuickItem*>();
    QVERIFY(page);
    QQuickItem* first = nullptr;
    bool round = false;
    int stops = 0;
    for (; stops < 60; ++stops) {
      QTest::keyClick(rig.window(), Qt::Key_Tab);
      QQuickItem* focused = rig.window()->activeFocusItem();
      QVERIFY(focused);
      round = round || focused == first;
      if (!first) first = focused;
      const QString where = QString("stop %1, %2").arg(stops).arg(describe(focused));
      QString cut;
      QTRY_VERIFY2((cut = cutHeader(page)).isEmpty(), qPrintable(where + ": " + cut));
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
      // Round again, and back on the page from its top.
      if (round && inside(focused, page)) break;
    }
    QVERIFY2(stops > 20, qPrintable(QString("%1 stops").arg(stops)));
    QVERIFY2(stops < 60, "Tab never came back round to the page");
  }

  // Through each first-run step: every Tab stop draws its ring around what the control
  // draws (not a slot it keeps), and a choice's ring looks unlike the selected choice's
  // border.
  void everyFirstRunRingHugsItsControlAndIsNoSelection_data() {
    QTest::addColumn<OnboardingStep>("step");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("choices");
    struct Row {
      const char* name;
      OnboardingStep step;
      bool choices;
    };
    for (bool dark : {false, true})
      for (const Row& row : {Row{"welcome", OnboardingStep::welcome, false},
                             Row{"move", OnboardingStep::move, false},
                             Row{"place", OnboardingStep::updates, true},
                             Row{"notifications", OnboardingStep::notifications, true},
                             Row{"account", OnboardingStep::account, false}})
        QTest::newRow(qPrintable(QString("%1, %2").arg(row.name, dark ? "dark" : "light")))
            << row.step << dark << row.choices;
  }
  void everyFirstRunRingHugsItsControlAndIsNoSelection() {
    QFETCH(OnboardingStep, step);
    QFETCH(bool, dark);
    QFETCH(bool, choices);
    Appearance::instance().setDark(dark);
    InterfaceState state;
    state.onboardingStep = step;
    MainWindowRig rig{state};
    QVERIFY(QTest::qWaitForWindowActive(rig.window()));
    QTRY_VERIFY(rig.item("onboardingPrimary"));
    const QColor canvas = rig.window()->color();
    QQuickItem* first = nullptr;
    int stops = 0, unselected = 0;
    for (; stops < 20; ++stops) {
      QTest::keyClick(rig.window(), Qt::Key_Tab);
      QQuickItem* focused = rig.window()->activeFocusItem();
      QVERIFY(focused);
      if (focused == first) break;
      if (!first) first = focused;
      const QString where = QString("stop %1, %2").arg(stops).arg(describe(focused));
      QQuickItem* ring = ringOf(focused);
      QVERIFY2(ring && ring->isVisible(), qPrintable(where + ": no focus ring"));
      const QRectF drawn = drawnRect(focused, ring);
      const QRectF around = ring->mapRectToScene(ring->boundingRect());
      const qreal room = ring->property("reach").toReal() + 8;
      QVERIFY2(drawn.adjusted(-room, -room, room, room).contains(around),
               qPrintable(QString("%1: the ring (%2, %3, %4 × %5) goes past what it marks "
                                  "(%6, %7, %8 × %9)")
                              .arg(where)
                              .arg(around.x())
                              .arg(around.y())
                              .arg(around.width())
                              .arg(around.height())
                              .arg(drawn.x())
                              .arg(drawn.y())
                              .arg(drawn.width())
                              .arg(drawn.height())));
      // A choice beside a selected one: the ring against the selection's border.
      const QVariant selected = focused->property("selected");
      if (!selected.isValid() || selected.toBool()) continue;
      ++unselected;
      QQuickItem* chosen = nullptr;
      for (QQuickItem* sibling : focused->parentItem()->childItems())
        if (sibling != focused && sibling->property("selected").toBool()) chosen = sibling;
      QVERIFY2(chosen, qPrintable(where + ": no selected choice beside it"));
      QColor border;
      std::function<void(QQuickItem*)> findBorder = [&](QQuickItem* item) {
        QObject* edge = item->property("border").value<QObject*>();
        if (edge && edge->property("width").toReal() >= 1 && ringOf(chosen) != item)
          border = edge->property("color").value<QColor>();
        for (QQuickItem* child : item->childItems()) findBorder(child);
      };
      findBorder(chosen);
      QVERIFY2(border.isValid(), qPrintable(where + ": the selected choice draws no border"));
      const QColor ringDrawn = over(ring->property("ink").value<QColor>(), canvas);
      const QColor borderDrawn = over(border, canvas);
      const int apart = std::abs(ringDrawn.red() - borderDrawn.red()) +
                        std::abs(ringDrawn.green() - borderDrawn.green()) +
                        std::abs(ringDrawn.blue() - borderDrawn.blue());
      QVERIFY2(apart >= 120,
               qPrintable(QString("%1: the ring %2 looks like the selection's border %3")
                              .arg(where, ringDrawn.name(), borderDrawn.name())));
    }
    QVERIFY2(stops > 1 && stops < 20, qPrintable(QString("%1 stops").arg(stops)));
    QCOMPARE(unselected > 0, choices);
  }
};

PELLO_TEST_MAIN(KeyboardFocusTest)

}  // namespace keyboard_focus_suite

#include "keyboard_focus_test.moc"
