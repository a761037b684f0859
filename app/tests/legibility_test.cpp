// Words in an app's colour read at 4.5:1 or better on everything they are drawn on, for any
// accent colour an app may have, light and dark: a sweep of hues, saturations and
// brightnesses, with the fixtures' and the demo's own accents.

#include "Legibility.h"

#include <QRegularExpression>
#include <QTest>
#include <functional>
#include <vector>

#include "Backdrops.h"
#include "CapsuleStyle.h"
#include "Palette.h"
#include "TestSuites.h"
#include "Theme.h"

namespace legibility_suite {

const RGB white{1, 1, 1};

// Every 10° of hue, saturation by quarters and brightness by twentieths, then greys and
// the accents of the fixtures and the demo.
std::vector<Palette> accents() {
  std::vector<Palette> all;
  for (int hue = 0; hue < 360; hue += 10)
    for (int saturation = 1; saturation <= 4; ++saturation)
      for (int brightness = 1; brightness <= 20; ++brightness)
        all.push_back(Palette{RGB::fromHSB(hue, saturation / 4.0, brightness / 20.0)});
  for (int grey = 0; grey <= 20; ++grey)
    all.push_back(Palette{RGB{grey / 20.0, grey / 20.0, grey / 20.0}});
  for (const char* hex :
       {"#2f6fdf", "#f5c400", "#d99a1c", "#e0664f", "#ff9500", "#2d8a6e", "#28cd41", "#1f8fb3",
        "#5b54f0", "#a84fd6", "#39414f", "#ffe680", "#e5484d", "#3a6ee8"})
    all.push_back(Palette::fromHex(hex));
  return all;
}

// Words in `ink` over each of `surfaces`: what the eye sees.
struct Reading {
  Colour ink;
  std::vector<RGB> surfaces;
};

// The window's surfaces an app's words and controls stand on: the canvas, a card, and the
// middle of the app's wash where its page's hero stands.
std::vector<RGB> windowSurfaces(const Palette& palette, bool dark) {
  const auto wash = auroraColors(palette, AuroraStyle::wash, dark);
  return {canvasColour(dark), cardColour(dark), wash[3], wash[4], wash[5]};
}

// `fill` laid over each of `under`.
std::vector<RGB> laid(const Colour& fill, const std::vector<RGB>& under) {
  std::vector<RGB> out;
  for (const RGB& surface : under) out.push_back(over(fill.rgb, fill.alpha, surface));
  return out;
}

// A capsule's words on its fill over `under`, at rest and under the pointer.
std::vector<Reading> capsule(CapsuleKind kind, CapsuleSurface surface, const Palette& palette,
                             bool dark, const std::vector<RGB>& under) {
  std::vector<Reading> readings;
  for (bool hovered : {false, true}) {
    const CapsuleColours colours = drawnCapsuleColours(kind, surface, palette, hovered, dark);
    readings.push_back({colours.foreground, laid(colours.background, under)});
  }
  return readings;
}

using Role = std::function<std::vector<Reading>(const Palette&, bool dark)>;

}  // namespace legibility_suite

Q_DECLARE_METATYPE(legibility_suite::Role)

namespace legibility_suite {

class LegibilityTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void everyWordReadsInAnyAppsColour_data() {
    QTest::addColumn<Role>("role");
    QTest::addColumn<bool>("dark");
    const std::vector<std::pair<const char*, Role>> roles = {
        // A status, a link, a quiet pill, a tinted button's words on the window.
        {"words in the app's colour",
         [](const Palette& palette, bool dark) {
           std::vector<RGB> surfaces = windowSurfaces(palette, dark);
           for (double tint : {0.13, 0.18}) {
             const auto tinted = laid({palette.base, tint}, windowSurfaces(palette, dark));
             surfaces.insert(surfaces.end(), tinted.begin(), tinted.end());
           }
           return std::vector<Reading>{{{legiblePaletteText(palette, dark), 1}, surfaces}};
         }},
        {"a filled button on the window",
         [](const Palette& palette, bool dark) {
           return capsule(CapsuleKind::filled, CapsuleSurface::window, palette, dark,
                          windowSurfaces(palette, dark));
         }},
        {"a tinted button on the window",
         [](const Palette& palette, bool dark) {
           return capsule(CapsuleKind::tinted, CapsuleSurface::window, palette, dark,
                          windowSurfaces(palette, dark));
         }},
        {"a prominent pill",
         [](const Palette& palette, bool) {
           return std::vector<Reading>{{wordsOn(palette), {palette.base}}};
         }},
        // On a card in the app's colours: the featured card's words and buttons.
        {"a featured card's words",
         [](const Palette& palette, bool dark) {
           std::vector<Reading> readings;
           for (double strength : {1.0, 0.9, 0.78, 0.75})
             readings.push_back(
                 {{cardWords(palette, dark, strength), 1}, cardSurfaces(palette, dark)});
           return readings;
         }},
        {"a filled button on the app's card",
         [](const Palette& palette, bool dark) {
           return capsule(CapsuleKind::filled, CapsuleSurface::colour, palette, dark,
                          cardSurfaces(palette, dark));
         }},
        {"a tinted button on the app's card",
         [](const Palette& palette, bool dark) {
           return capsule(CapsuleKind::tinted, CapsuleSurface::colour, palette, dark,
                          cardSurfaces(palette, dark));
         }},
        {"a quiet label on the app's card",
         [](const Palette& palette, bool dark) {
           return capsule(CapsuleKind::muted, CapsuleSurface::colour, palette, dark,
                          cardSurfaces(palette, dark));
         }},
    };
    for (const auto& [name, role] : roles)
      for (bool dark : {false, true})
        QTest::newRow(qPrintable(QString("%1, %2").arg(name, dark ? "dark" : "light")))
            << role << dark;
  }
  void everyWordReadsInAnyAppsColour() {
    QFETCH(Role, role);
    QFETCH(bool, dark);
    QStringList unreadable;
    int failing = 0;
    for (const Palette& palette : accents())
      for (const Reading& reading : role(palette, dark))
        for (const RGB& under : reading.surfaces) {
          const RGB ink = over(reading.ink.rgb, reading.ink.alpha, under);
          const double ratio = contrast(ink, under);
          if (ratio >= textContrast) continue;
          if (++failing <= 8)
            unreadable << QString("%1: %2 on %3 at %4:1")
                              .arg(toColor(palette.base).name(), toColor(ink).name(),
                                   toColor(under).name())
                              .arg(ratio, 0, 'f', 2);
        }
    QVERIFY2(failing == 0, qPrintable(QString("%1 words under 4.5:1, among them\n%2")
                                          .arg(failing)
                                          .arg(unreadable.join("\n"))));
  }
};

PELLO_TEST_MAIN(LegibilityTest)

}  // namespace legibility_suite

#include "legibility_test.moc"
