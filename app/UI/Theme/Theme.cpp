/*
 * Answers the colours and fonts that screens bind to, working a colour out at each read instead of
 * storing it. The one shared state is the dark flag in Appearance, whose change signal Theme
 * passes on so that bindings ask again. Accent, green and orange words go through the legibility
 * functions as plain RGB and become a QColor last; the fonts follow no appearance.
 */
#include "Theme.h"

#include <QFontDatabase>

#include "Appearance.h"
#include "Legibility.h"
#include "Palette.h"

QColor toColor(const RGB& rgb, double alpha) {
  return QColor::fromRgbF(static_cast<float>(rgb.red), static_cast<float>(rgb.green),
                          static_cast<float>(rgb.blue), static_cast<float>(alpha));
}

Theme::Theme(QObject* parent) : QObject(parent) {
  // One signal is joined straight to another, so bindings reread after Appearance has its new
  // value. Theme has no copy of the flag to update first.
  connect(&Appearance::instance(), &Appearance::darkChanged, this, &Theme::changed);
}

bool Theme::dark() const { return Appearance::instance().dark(); }

QColor Theme::accent() const {
  RGB brand = Palette::fromHex("#5b54f0").base;
  return toColor(dark() ? brand.lightened(0.18) : brand);
}

QColor Theme::accentText() const {
  // Also on a selected tab's faint fill of the label colour.
  const RGB selected = over(dark() ? RGB{1, 1, 1} : RGB{0, 0, 0}, 0.12, canvasColour(dark()));
  const RGB surfaces[] = {selected};
  // The first pass answers for the canvas, cards, wash and tint. The second moves that shade on
  // only if it fails on the selected tab, where 12 % black leaves a light canvas's components at
  // 0.88 of themselves.
  return toColor(legible(legiblePaletteText(Palette::brand, dark()), dark(), surfaces));
}

// The accent of the light appearance: white reads on it at 5.3:1, and still at 4.5:1 on
// the first run's button lightened under the pointer.
QColor Theme::accentFill() const { return toColor(Palette::brand.base); }

QColor Theme::cardFill() const { return toColor({1, 1, 1}, cardFillAlpha(dark())); }
QColor Theme::cardStroke() const {
  return dark() ? QColor::fromRgbF(1, 1, 1, 0.08f) : QColor::fromRgbF(0, 0, 0, 0.07f);
}
QColor Theme::canvas() const { return toColor(canvasColour(dark())); }

QColor Theme::label() const {
  return dark() ? QColor::fromRgbF(1, 1, 1, 0.85f) : QColor::fromRgbF(0, 0, 0, 0.85f);
}
QColor Theme::secondaryLabel() const {
  return toColor(dark() ? RGB{1, 1, 1} : RGB{0, 0, 0}, secondaryLabelAlpha(dark()));
}
QColor Theme::tertiaryLabel() const {
  return dark() ? QColor::fromRgbF(1, 1, 1, 0.25f) : QColor::fromRgbF(0, 0, 0, 0.26f);
}
QColor Theme::quaternaryLabel() const {
  return dark() ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor::fromRgbF(0, 0, 0, 0.1f);
}
QColor Theme::green() const { return dark() ? QColor(0x32, 0xD7, 0x4B) : QColor(0x28, 0xCD, 0x41); }
QColor Theme::orange() const { return dark() ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xFF, 0x95, 0x00); }
QColor Theme::greenText() const {
  const QColor system = green();
  return toColor(legibleText({system.redF(), system.greenF(), system.blueF()}, dark()));
}
QColor Theme::orangeText() const {
  const QColor system = orange();
  return toColor(legibleText({system.redF(), system.greenF(), system.blueF()}, dark()));
}
QColor Theme::separator() const {
  return dark() ? QColor::fromRgbF(1, 1, 1, 0.1f) : QColor::fromRgbF(0, 0, 0, 0.1f);
}

QFont Typography::font(int pixelSize, QFont::Weight weight) {
  QFont font(QStringLiteral("Inter"));
  font.setPixelSize(pixelSize);
  font.setWeight(weight);
  return font;
}

QFont Typography::figures(int pixelSize, int weight) {
  // Loaded from the resources once, on first use; without them the digits are the text
  // face's own.
  static const bool loaded = [] {
    bool any = false;
    // The load stands left of the `||`, so the second file is still loaded after the first
    // succeeds. addApplicationFont answers -1 on failure, and one loaded face is enough for true.
    for (const char* file : {":/Zembrot/Pello/fonts/PelloFigures-Regular.otf",
                             ":/Zembrot/Pello/fonts/PelloFigures-SemiBold.otf"})
      any = QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0 || any;
    return any;
  }();
  QFont font = Typography::font(pixelSize, static_cast<QFont::Weight>(weight));
  // Replaces the family list alone; the size and weight set by `font` stay.
  if (loaded) font.setFamilies({QStringLiteral("Pello Figures"), QStringLiteral("Inter")});
  return font;
}
