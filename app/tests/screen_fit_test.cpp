// Screens measured as drawn, light and dark: the screenshot viewer's caption against what is
// under it.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <cmath>
#include <memory>

#include "Appearance.h"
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

class ScreenFitTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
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
};

PELLO_TEST_MAIN(ScreenFitTest)

}  // namespace screen_fit_suite

#include "screen_fit_test.moc"
