// Screens measured as drawn, light and dark: the screenshot viewer's caption against what is
// under it, and the first run's steps in the smallest window.

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <functional>
#include <memory>

#include "Appearance.h"
#include "InterfaceStore.h"
#include "MainWindowRig.h"
#include "Onboarding.h"
#include "QuickItems.h"
#include "TestSuites.h"

namespace screen_fit_suite {

// WCAG's relative luminance of an opaque colour.
double luminance(const QColor& colour) {
  const auto linear = [](double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
         0.0722 * linear(colour.blueF());
}

double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `over` with `colour` drawn on it at the colour's own alpha.
QColor composed(const QColor& colour, const QColor& over) {
  const double a = colour.alphaF();
  return QColor::fromRgbF(float(colour.redF() * a + over.redF() * (1 - a)),
                          float(colour.greenF() * a + over.greenF() * (1 - a)),
                          float(colour.blueF() * a + over.blueF() * (1 - a)));
}

// A window holding `body`, shown offscreen.
struct Scene {
  QQmlEngine engine;
  std::unique_ptr<QQuickWindow> window;

  explicit Scene(const QByteArray& body) {
    engine.addImportPath(":/");
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Zembrot.Pello\n"
                      "Window { id: root; width: 900; height: 600\n" +
                          body + "\n}",
                      QUrl("file:///screen_fit_test.qml"));
    if (component.isError()) {
      for (const QQmlError& error : component.errors()) qWarning() << error.toString();
      return;
    }
    window.reset(qobject_cast<QQuickWindow*>(component.create()));
    if (window) {
      window->show();
      (void)QTest::qWaitForWindowExposed(window.get());
    }
  }
  QQuickItem* item(const QString& name) const {
    return window ? findItem(window->contentItem(), name) : nullptr;
  }
};

using Step = OnboardingStep;

// The main window (at its smallest unless told) on a saved first-run step, with the permissions that
// make the steps tallest (a login item waiting for approval, notifications off) and a
// signed-in account whose name is long.
struct SmallestFirstRun {
  MainWindowRig rig;

  static InterfaceState savedAt(Step step) {
    InterfaceState state;
    state.onboardingStep = step;
    return state;
  }
  explicit SmallestFirstRun(Step step, bool smallest = true)
      : rig{savedAt(step), snapshot(), std::nullopt, [](MainWindowRig& rig) {
              rig.permissions->loginItem_ = LaunchAtLogin::State::needsApproval;
              rig.permissions->notifications = NotificationPermission::denied;
            }} {
    if (smallest) rig.window()->resize(rig.window()->minimumSize());
  }
  static const char* snapshot() {
    return R"({"apps": [{"id": "tally", "name": "Tally", "listed": true, "installable": true}],
               "account": {"id": "u1", "name": "Maximiliane Alexandra von Hohenberg-Ostrowski",
                           "email": "max@example.org"}})";
  }
  // The step on screen's item of that name (a leaving step may linger).
  QQuickItem* inStep(const QString& name) const {
    return rig.item(name, rig.find("onboardingStep"));
  }
};

class ScreenFitTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // Steps fade instead of sliding, so the step on screen stands still at once.
    Appearance::instance().setReduceMotion(true);
  }
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }
  void cleanup() { Appearance::instance().setDark(false); }

  // The caption over the viewer's dimmed backdrop, whatever the page under it shows: the
  // backdrop is read from the drawn pixels beside the caption, the caption's colour laid
  // over it at its own alpha.
  void theViewersCaptionIsReadableInBothThemes_data() {
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("under");
    for (bool dark : {false, true})
      for (const char* under : {"canvas", "white", "black"})
        QTest::newRow(qPrintable(QString("%1, over %2").arg(dark ? "dark" : "light", under)))
            << dark << QString(under);
  }
  void theViewersCaptionIsReadableInBothThemes() {
    QFETCH(bool, dark);
    QFETCH(QString, under);
    Appearance::instance().setDark(dark);
    const QByteArray fill = under == "canvas" ? "Theme.canvas" : ('"' + under.toLatin1() + '"');
    Scene scene("Rectangle { anchors.fill: parent; color: " + fill +
                " }\n"
                "ScreenshotViewer { anchors.fill: parent; index: 0\n"
                "  screenshots: [{ url: \"\", width: 1280, height: 800, hasAlt: true,\n"
                "                  alt: \"The outline beside the text\", label: \"Screenshot 1 of 1\" }] }");
    QVERIFY(scene.window);
    QQuickItem* caption = scene.item("viewerCaption");
    QVERIFY(caption && caption->isVisible());
    const QImage image = scene.window->grabWindow();
    QVERIFY(!image.isNull());
    const QPointF beside =
        caption->mapToScene(QPointF(-12, caption->height() / 2)) * image.devicePixelRatio();
    const QColor backdrop = image.pixelColor(beside.toPoint());
    const QColor text = composed(caption->property("color").value<QColor>(), backdrop);
    const double ratio = contrast(text, backdrop);
    QVERIFY2(ratio >= 4.5, qPrintable(QString("%1 on %2: %3:1")
                                          .arg(text.name(), backdrop.name())
                                          .arg(ratio, 0, 'f', 2)));
  }

  // Each step's main button stands whole in the window, above the footer and below the
  // step's top, as the step first shows (nothing scrolled), in the smallest window as in
  // the window as it opens; where the rest of a step doesn't fit, it scrolls above the
  // actions and shows its scroll bar.
  void everyStepsMainButtonIsInSightWithoutScrolling_data() {
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("smallest");
    for (bool smallest : {true, false})
      for (Step step : {Step::welcome, Step::move, Step::updates, Step::notifications,
                        Step::account, Step::done})
        QTest::newRow(qPrintable(QString("%1, %2").arg(QString::fromUtf8(rawValue(step)),
                                                       smallest ? "smallest" : "as the window opens")))
            << int(step) << smallest;
  }
  void everyStepsMainButtonIsInSightWithoutScrolling() {
    QFETCH(int, step);
    QFETCH(bool, smallest);
    SmallestFirstRun run{Step(step), smallest};
    QQuickItem* scroller = nullptr;
    QTRY_VERIFY((scroller = run.inStep("stepScroller")) && scroller->height() > 0);
    QQuickItem* primary = run.inStep("onboardingPrimary");
    QVERIFY(primary && primary->isVisible());
    QCOMPARE(scroller->property("contentY").toReal(), 0.0);
    QQuickItem* footer = run.rig.item("onboardingFooter");
    const auto footerTop = [&] { return footer->mapToScene(QPointF(0, 0)).y(); };
    const auto window = [&] { return QRectF(QPointF(0, 0), QSizeF(run.rig.window()->size())); };
    const auto button = [&] { return primary->mapRectToScene(primary->boundingRect()); };
    // Whole: inside the window, above the footer, and inside everything that clips it.
    const auto clippedBy = [&]() -> QQuickItem* {
      for (QQuickItem* up = primary->parentItem(); up; up = up->parentItem())
        if (up->clip() && !up->mapRectToScene(up->boundingRect()).contains(button())) return up;
      return nullptr;
    };
    QTRY_VERIFY2(window().contains(button()) && button().bottom() <= footerTop() + 0.5 &&
                     !clippedBy(),
                 qPrintable(QString("the button from %1 to %2, the footer from %3, the window %4 "
                                    "tall, cut by %5")
                                .arg(button().top()).arg(button().bottom()).arg(footerTop())
                                .arg(window().height())
                                .arg(clippedBy() ? clippedBy()->objectName() : "nothing")));
    const qreal overflow = scroller->property("contentHeight").toReal() - scroller->height();
    QQuickItem* bar = run.inStep("stepScrollBar");
    if (overflow > 0.5) {
      QVERIFY2(bar && bar->isVisible() && bar->height() > 0, "a step that scrolls shows its bar");
      QVERIFY(bar->property("size").toReal() < 1);
      // Drawn all the time, not only while it moves.
      QCOMPARE(bar->property("policy").toInt(), 2);
    } else {
      QVERIFY(!bar || !bar->isVisible() || bar->property("policy").toInt() != 2);
    }
  }

  // The place choice's cards stand in the middle of the picture's room, as every other
  // step's picture does.
  void thePlaceChoiceIsCentredInItsSlot() {
    for (bool smallest : {true, false}) {
      SmallestFirstRun run{Step::updates, smallest};
      QQuickItem* slot = nullptr;
      QTRY_VERIFY((slot = run.inStep("stepIllustration")) && slot->height() > 0);
      QQuickItem* card = run.inStep("placeMenuBar");
      QVERIFY(card);
      QTRY_VERIFY2(qAbs(card->mapToItem(slot, QPointF(0, card->height() / 2)).y() -
                        slot->height() / 2) <= 0.5,
                   qPrintable(QString("the card's middle at %1 in a slot %2 tall")
                                  .arg(card->mapToItem(slot, QPointF(0, card->height() / 2)).y())
                                  .arg(slot->height())));
    }
  }

  // A checklist row too long for one line wraps, whole, and the card grows with it.
  void aLongChecklistRowWraps() {
    SmallestFirstRun run(Step::done);
    QQuickItem* checklist = nullptr;
    QTRY_VERIFY((checklist = run.inStep("doneChecklist")) && checklist->height() > 0);
    // The row's text, found by what it says.
    const std::function<QQuickItem*(QQuickItem*)> search = [&](QQuickItem* item) -> QQuickItem* {
      if (item->property("text").toString().contains("Hohenberg") &&
          item->property("lineCount").isValid())
        return item;
      for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = search(child)) return found;
      return nullptr;
    };
    QQuickItem* label = nullptr;
    QTRY_VERIFY((label = search(checklist)) != nullptr);
    QQuickItem* longRow = label->parentItem();
    QTRY_VERIFY(label->property("lineCount").toInt() > 1);
    QVERIFY(!label->property("truncated").toBool());
    QVERIFY(longRow->height() >= label->height() - 0.5);
    QVERIFY(label->mapToItem(checklist, QPointF(0, label->height())).y() <= checklist->height());
  }
};

PELLO_TEST_MAIN(ScreenFitTest)

}  // namespace screen_fit_suite

#include "screen_fit_test.moc"
