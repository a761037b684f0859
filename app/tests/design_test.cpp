// Capsule colours and metrics, springs, the symbol table against the icon font, and the
// primary action value, the backdrop colours and grain, the status lines, and words in an
// app's colour that read wherever they are drawn.

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>
#include <cmath>

#include "TestSuites.h"
#include "TestSupport.h"
#include "Appearance.h"
#include "Backdrops.h"
#include "CapsuleStyle.h"
#include "Design.h"
#include "Legibility.h"
#include "PrimaryAction.h"
#include "Spring.h"
#include "StatusStyle.h"
#include "Theme.h"
#include "Symbols.h"

namespace {


// Compares channel by channel with near() and its default tolerance, because expected values such
// as base x 0.8 are computed in floating point and needn't match bit for bit. Alpha is part of the
// match, so the right colour at the wrong opacity fails.
bool is(const Colour& colour, RGB rgb, double alpha) {
  return near(colour.rgb.red, rgb.red) && near(colour.rgb.green, rgb.green) &&
         near(colour.rgb.blue, rgb.blue) && near(colour.alpha, alpha);
}

const RGB white{1, 1, 1}, black{0, 0, 0};

}  // namespace

// The table-driven tests run once per row of their _data function; the others run once. They share
// nothing but the process-wide Appearance, which wordsInAnAppsColourRead switches and puts back to
// light at its end.
class DesignTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // QtTest runs init() before every test function and every data row, and drops the warning
  // patterns after each one, so the pattern has to be set here again and again. It matches any
  // text, so a single Qt warning fails the row that caused it.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  // The row's title is what a failure prints; the short string selects the branch in colours().
  // The two must be kept in step: a new row needs a branch that compares against the same string.
  void colours_data() {
    QTest::addColumn<QString>("rule");
    QTest::newRow("#f5c400 is not light, yet white won't read on it: a deep shade of it") << "f5c400-window";
    QTest::newRow("a pale yellow is light: black 0.84 ink on the window") << "pale-window";
    QTest::newRow("light palette on colour: white fill, black 0.85 text") << "light-colour";
    QTest::newRow("brand filled on colour: white fill, base x 0.8 text") << "brand-colour";
    QTest::newRow("tinted fills 0.13 -> 0.18 on window, 0.2 -> 0.28 on colour") << "tinted";
    QTest::newRow("muted fills never change under the pointer") << "muted";
    QTest::newRow("tinted text on the window reads on its tint, in the palette's hue") << "tinted-text";
    QTest::newRow("hover lift adds 0.05, capped, alpha kept") << "lift";
    QTest::newRow("ring and mark colour per surface") << "mark";
  }

  void colours() {
    QFETCH(QString, rule);
    const Palette brand = Palette::brand, yellow = Palette::fromHex("#f5c400"),
                  pale = Palette::fromHex("#ffe680");
    using K = CapsuleKind;
    using S = CapsuleSurface;
    if (rule == "f5c400-window") {
      // White on this yellow is 1.6:1: its words take the shade of its hue that reads, and
      // the brand's fill, which holds white, keeps it.
      auto c = capsuleColours(K::filled, S::window, yellow, false, false);
      // contrast() is given only the rgb part, so its ratio holds for what is drawn only when the
      // ink is opaque. This has to be established before the next check means anything.
      QCOMPARE(c.foreground.alpha, 1.0);
      QVERIFY2(contrast(c.foreground.rgb, yellow.base) >= 4.5,
               qPrintable(QString::number(contrast(c.foreground.rgb, yellow.base))));
      // Hues are in degrees. The shade may differ from the base in depth but by no more than about
      // 2 degrees of hue, so black or grey words wouldn't pass as a shade of the yellow.
      QVERIFY(near(c.foreground.rgb.hsb().hue, yellow.base.hsb().hue, 2));
      QVERIFY(is(c.background, yellow.base, 1));
      // The counterpart: where white already reads on the base, the ink stays white and isn't
      // replaced by a shade.
      QVERIFY(is(capsuleColours(K::filled, S::window, brand, false, false).foreground, white, 1));
    } else if (rule == "pale-window") {
      // The expectations below hold for a light palette only, so a change to what counts as light
      // fails here first rather than as a puzzling colour mismatch.
      QVERIFY(pale.isLight());
      auto c = capsuleColours(K::filled, S::window, pale, false, false);
      QVERIFY(is(c.foreground, black, 0.84));
      QVERIFY(is(capsuleColours(K::tinted, S::colour, pale, false, false).foreground, black, 0.84));
      // The quiet label is fainter than the tinted one: 0.63 is three quarters of the 0.84 above.
      QVERIFY(is(capsuleColours(K::muted, S::colour, pale, false, false).foreground, black, 0.63));
    } else if (rule == "light-colour") {
      // On a coloured surface the filled button turns round: the fill is white and the ink carries
      // the contrast, here black because the palette is light.
      auto c = capsuleColours(K::filled, S::colour, pale, false, false);
      QVERIFY(is(c.background, white, 1));
      QVERIFY(is(c.foreground, black, 0.85));
    } else if (rule == "brand-colour") {
      // The last two arguments are hovered and dark. Both are on here, so this also pins that the
      // fill stays plain white under the pointer and in the dark appearance.
      auto c = capsuleColours(K::filled, S::colour, brand, true, true);
      QVERIFY(is(c.background, white, 1));
      QVERIFY(is(c.foreground, {brand.base.red * 0.8, brand.base.green * 0.8, brand.base.blue * 0.8}, 1));
      // The quiet label's white at 0.75 doesn't read on the brand's card; its words take
      // the card's ink.
      const CapsuleColours quiet = capsuleColours(K::muted, S::colour, brand, false, false);
      // Both the label's fill and its ink may be translucent, so what the eye sees is built in two
      // steps: the fill laid over the card, then the ink over that result. Measuring the ink
      // against the bare card would give the ratio of a pair that is never drawn.
      for (const RGB& card : cardSurfaces(brand, false)) {
        const RGB fill = over(quiet.background.rgb, quiet.background.alpha, card);
        QVERIFY(contrast(over(quiet.foreground.rgb, quiet.foreground.alpha, fill), fill) >= 4.5);
      }
    } else if (rule == "tinted") {
      // The expected opacities don't mention dark: the tint is the same in both appearances, and
      // only the pointer and the surface change it.
      for (bool dark : {false, true}) {
        QVERIFY(is(capsuleColours(K::tinted, S::window, brand, false, dark).background, brand.base, 0.13));
        QVERIFY(is(capsuleColours(K::tinted, S::window, brand, true, dark).background, brand.base, 0.18));
        QVERIFY(is(capsuleColours(K::tinted, S::colour, brand, false, dark).background, white, 0.2));
        QVERIFY(is(capsuleColours(K::tinted, S::colour, brand, true, dark).background, white, 0.28));
      }
    } else if (rule == "muted") {
      // Two surfaces, two appearances and three palettes give twelve pairs. The backgrounds are
      // compared with == and not near(), since a hovered fill that differs even slightly would be
      // a visible change.
      for (S surface : {S::window, S::colour})
        for (bool dark : {false, true})
          for (const Palette& p : {brand, yellow, pale})
            QVERIFY(capsuleColours(K::muted, surface, p, false, dark).background ==
                    capsuleColours(K::muted, surface, p, true, dark).background);
      QVERIFY(is(capsuleColours(K::muted, S::colour, brand, true, false).background, white, 0.16));
    } else if (rule == "tinted-text") {
      for (bool dark : {false, true})
        for (bool hovered : {false, true})
          for (const Palette& p : {brand, yellow, pale}) {
            auto c = capsuleColours(K::tinted, S::window, p, hovered, dark);
            // The tint is translucent, so the words are judged against the tint as it looks on the
            // canvas of that appearance, not against the tint's own colour.
            const RGB under = over(c.background.rgb, c.background.alpha, canvasColour(dark));
            QCOMPARE(c.foreground.alpha, 1.0);
            QVERIFY2(contrast(c.foreground.rgb, under) >= 4.5,
                     qPrintable(QString::number(contrast(c.foreground.rgb, under))));
            // The reference is the palette's text colour for this appearance, not its base,
            // because that is the colour the legible shade is derived from.
            QVERIFY(near(c.foreground.rgb.hsb().hue, p.text(dark).hsb().hue, 2));
          }
    } else if (rule == "lift") {
      // One channel for each case: 0.2 + 0.05 = 0.25, 0.98 + 0.05 = 1.03 which is capped at 1.0,
      // and 1.0 which stays. The alpha of 0.13 must come back untouched, or a hovered tint would
      // also grow denser.
      Colour lifted = brightened({{0.2, 0.98, 1.0}, 0.13});
      QVERIFY(is(lifted, {0.25, 1.0, 1.0}, 0.13));
    } else if (rule == "mark") {
      QVERIFY(is(markColour(brand, S::window), brand.base, 1));
      QVERIFY(is(markColour(brand, S::colour), white, 1));
      // White wouldn't show on a light palette's colour, so the mark takes the same black 0.84 ink
      // as the tinted label there.
      QVERIFY(is(markColour(pale, S::colour), black, 0.84));
    }
  }

  // Words in an app's colour, in either appearance, read at 4.5:1 on the canvas, on a
  // card and on the app's wash where its page's hero stands, and on the app's tint (pill,
  // tinted button) over any of these; they stay the app's hue.
  void wordsInAnAppsColourRead_data() {
    QTest::addColumn<QString>("accent");
    // The accents run from a pale yellow through saturated colours to a greyish blue and pure
    // black, so words have to be both darkened and lightened to read. Each accent is a row of its
    // own and serves as the row's title.
    for (const char* accent : {"#f5c400", "#d99a1c", "#e0664f", "#ff9500", "#2d8a6e", "#28cd41",
                               "#1f8fb3", "#5b54f0", "#a84fd6", "#39414f", "#ffe680", "#e5484d",
                               "#000000"})
      QTest::newRow(accent) << QString(accent);
  }
  void wordsInAnAppsColourRead() {
    QFETCH(QString, accent);
    const Palette palette = Palette::fromHex(accent.toStdString());
    for (bool dark : {false, true}) {
      // Set before the canvas is asked for, so that the canvas, the card and the words below all
      // belong to the same appearance.
      Appearance::instance().setDark(dark);
      const QColor canvas = Theme().canvas();
      const RGB canvasRGB{canvas.redF(), canvas.greenF(), canvas.blueF()};
      // The card is white laid thinly over a dark canvas and thickly over a light one. On #212121,
      // 33 of 255, white at 0.055 gives 33 + 222 x 0.055, about 45.
      std::vector<RGB> surfaces{canvasRGB, over(white, dark ? 0.055 : 0.9, canvasRGB)};
      // The wash's middle row, where the hero of the app's page stands.
      const auto wash = auroraColors(palette, AuroraStyle::wash, dark);
      surfaces.insert(surfaces.end(), {wash[3], wash[4], wash[5]});
      // The count is taken before the loop because the body appends to the same vector; reading
      // size() in the condition would tint the tints without end. Five plain surfaces at two
      // strengths add ten, so fifteen are checked. 0.13 and 0.18 are the tinted button's opacities
      // at rest and under the pointer.
      for (std::size_t i = 0, plain = surfaces.size(); i < plain; ++i)
        for (double tint : {0.13, 0.18}) surfaces.push_back(over(palette.base, tint, surfaces[i]));
      // One colour per appearance has to serve all the surfaces, which is why it is asked for
      // once, outside the loop.
      const RGB words = legiblePaletteText(palette, dark);
      for (const RGB& under : surfaces)
        QVERIFY2(contrast(words, under) >= 4.5,
                 qPrintable(QString("%1 on %2: %3").arg(toColor(words).name(), toColor(under).name())
                                .arg(contrast(words, under))));
      // The same hue, up to the 8-bit steps the shade is drawn in: a step of one
      // component moves the hue of a greyish shade more.
      if (palette.text(dark).hsb().saturation > 0) {
        // A grey has no hue to keep, hence the guard. Saturation times brightness is the gap
        // between the largest and smallest component, and one 8-bit step in a component turns the
        // hue by 60 / (255 x gap) degrees. Components 22 steps apart allow 60 / 22, about 2.7
        // degrees; from 30 steps on the floor of 2 applies.
        const HSB shade = words.hsb();
        const double chroma = shade.saturation * shade.brightness;
        QVERIFY(near(shade.hue, palette.text(dark).hsb().hue, std::max(2.0, 60 / (255 * chroma))));
      }
    }
    // Appearance outlives this function, so the light one is restored for the tests that run after
    // it.
    Appearance::instance().setDark(false);
  }
  // The sign-out button's white title reads on its red, under the pointer too.
  void theDestructiveButtonReads() {
    const Palette red = Palette::fromHex(Design().destructive().toStdString());
    for (bool hovered : {false, true}) {
      auto c = capsuleColours(CapsuleKind::filled, CapsuleSurface::window, red, hovered, false);
      // The hover lift is added on top of the fill the style returns. It raises every channel,
      // which brings the red nearer to white, so the hovered state is the harder one for a white
      // title.
      const Colour fill = hovered ? brightened(c.background) : c.background;
      QVERIFY2(contrast(c.foreground.rgb, fill.rgb) >= 4.5,
               qPrintable(QString::number(contrast(c.foreground.rgb, fill.rgb))));
    }
  }

  void metrics() {
    // Fields are positional, in the order width, height, padding, font size, diameter. In every
    // row the diameter equals the minimum height, so a round button lines up with a capsule of the
    // same size.
    struct Row { CapsuleSize size; double width, height, padding, font, diameter; };
    for (Row row : {Row{CapsuleSize::small, 52, 24, 14, 12, 24}, Row{CapsuleSize::regular, 68, 28, 14, 13, 28},
                    Row{CapsuleSize::large, 104, 36, 20, 15, 36}}) {
      CapsuleMetrics m = capsuleMetrics(row.size);
      QCOMPARE(m.minimumWidth, row.width);
      QCOMPARE(m.minimumHeight, row.height);
      QCOMPARE(m.padding, row.padding);
      QCOMPARE(m.fontSize, row.font);
      QCOMPARE(m.diameter, row.diameter);
    }
  }

  // Damping below 1 makes a spring pass its target before it settles; at 1 it arrives without
  // passing. The expected peak is 1 + exp(-pi d / sqrt(1 - d x d)): about 1.16 for 0.5 and 1.04
  // for 0.72, both clear of the 1.01 that springs() asks for.
  void springs_data() {
    QTest::addColumn<double>("response");
    QTest::addColumn<double>("damping");
    QTest::addColumn<bool>("overshoots");
    QTest::newRow("(0.4, 0.5) overshoots") << 0.4 << 0.5 << true;
    QTest::newRow("(0.42, 0.72) overshoots a little") << 0.42 << 0.72 << true;
    QTest::newRow("(0.35, 1.0) never exceeds 1") << 0.35 << 1.0 << false;
  }

  void springs() {
    QFETCH(double, response);
    QFETCH(double, damping);
    QFETCH(bool, overshoots);
    Spring::Curve curve = Spring::curve(response, damping);
    // The duration must leave the spring time to settle yet stay finite: with a response of 0.4 s
    // it lies between 200 ms and 5 s.
    QVERIFY(curve.durationMs > response * 1000 / 2 && curve.durationMs < 5000);
    // QCOMPARE's tolerance for doubles is relative, so against 0 it leaves no room: an animation
    // has to start exactly where it stands. The end gets an explicit tolerance instead.
    QCOMPARE(curve.easing.valueForProgress(0), 0.0);
    QVERIFY(near(curve.easing.valueForProgress(1), 1.0, 1e-6));
    double highest = 0;
    for (int i = 0; i <= 1000; ++i) {
      // Progress runs from 0 to 1 while Spring::position takes seconds, so each sample is scaled
      // by the duration: halfway through an 800 ms curve is 0.4 s.
      double p = i / 1000.0;
      double value = curve.easing.valueForProgress(p);
      highest = std::max(highest, value);
      // The curve follows the spring it was sampled from.
      QVERIFY2(near(value, Spring::position(response, damping, p * curve.durationMs / 1000.0), 0.01),
               qPrintable(QString::number(p)));
    }
    // The two thresholds leave a gap on purpose: an overshoot must exceed 1 by more than rounding
    // could, and a spring without one may exceed it by rounding only.
    if (overshoots)
      QVERIFY2(highest > 1.01, qPrintable(QString::number(highest)));
    else
      QVERIFY2(highest <= 1.0 + 1e-6, qPrintable(QString::number(highest)));
  }

  // Every row shapes to exactly one glyph of the icon font, or has its drawing.
  void symbols() {
    QFont font(Symbols::fontFamily);
    font.setPixelSize(24);
    // Qt quietly substitutes another font when a family isn't loaded. QFontInfo reports the font
    // really used, so this catches a missing icon font before its glyphs are counted.
    QCOMPARE(QFontInfo(font).family(), Symbols::fontFamily);
    // The loop below would pass on an empty table without checking a single row.
    QVERIFY(!Symbols::table().empty());
    for (const Symbol& row : Symbols::table()) {
      if (row.ligature.isEmpty()) {
        // A path of the form qrc:/name is for QML; QFile wants :/name, so the first three
        // characters go. The copy is needed because remove() edits the string in place.
        QVERIFY2(QFile::exists(QString(row.svg).remove(0, 3)), qPrintable(row.name));
        continue;
      }
      // Glyph runs exist only after a line has been laid out, hence the begin, create and end
      // calls, in that order.
      QTextLayout layout(row.ligature, font);
      layout.beginLayout();
      layout.createLine();
      layout.endLayout();
      qsizetype glyphs = 0;
      for (const QGlyphRun& run : layout.glyphRuns()) {
        // A layout can be split into several runs and may borrow a fallback font for characters
        // the icon font lacks. Checking the family of each run keeps a borrowed glyph from being
        // counted as the icon.
        QCOMPARE(run.rawFont().familyName(), Symbols::fontFamily);
        glyphs += run.glyphIndexes().size();
      }
      QVERIFY2(glyphs == 1, qPrintable(row.name + " shapes to " + QString::number(glyphs)));
    }
    QVERIFY(Symbols::find(u"arrow.down"));
    QVERIFY(!Symbols::find(u"no.such.symbol"));
    // A plain word that isn't a ligature shapes to one glyph per letter: the check works.
    QTextLayout word(QStringLiteral("notaglyphname"), font);
    word.beginLayout();
    word.createLine();
    word.endLayout();
    // value(0) gives an empty run when there is none, so a failed layout fails this check instead
    // of reading past the list.
    QVERIFY(word.glyphRuns().value(0).glyphIndexes().size() > 1);
  }

  void primaryActionEquality() {
    using K = PrimaryAction::Kind;
    QVERIFY(PrimaryAction::progress(std::nullopt) == PrimaryAction::progress(std::nullopt));
    QVERIFY(PrimaryAction::progress(0.5) == PrimaryAction::progress(0.5));
    QVERIFY(!(PrimaryAction::progress(0.5) == PrimaryAction::progress(0.51)));
    // Progress that isn't known and progress of zero are different states; treating them as equal
    // would keep a button from changing when the first figure arrives.
    QVERIFY(!(PrimaryAction::progress(0.0) == PrimaryAction::progress(std::nullopt)));
    QVERIFY(PrimaryAction::of(K::open) == PrimaryAction::of(K::open));
    QVERIFY(!(PrimaryAction::of(K::open) == PrimaryAction::of(K::get)));
    QVERIFY(!(PrimaryAction::of(K::get) == PrimaryAction::progress(std::nullopt)));
    QCOMPARE(PrimaryAction::of(K::restartToUpdate).kindName(), "restartToUpdate");
    QCOMPARE(PrimaryAction::kindFromName(u"getFromWebsite"), std::optional(K::getFromWebsite));
    // Names are matched by exact case: get is a kind, Get is not, and an unknown name gives no
    // value rather than a default.
    QCOMPARE(PrimaryAction::kindFromName(u"Get"), std::nullopt);
  }

  // The nine colours form a grid of three rows: 0 to 2 on top, 3 to 5 in the middle, 6 to 8 at the
  // bottom.
  void aurora() {
    const Palette brand = Palette::brand;
    const RGB b = brand.base;
    auto hueOf = [](const RGB& colour) { return colour.hsb().hue; };
    // Brand vivid: the base hue and its two neighbours (shifting towards white or black
    // keeps a hue).
    auto vivid = auroraColors(brand, AuroraStyle::vivid, false);
    QVERIFY2(near(hueOf(vivid[3]), 242.7, 0.05), qPrintable(QString::number(hueOf(vivid[3]))));
    // The neighbours aren't symmetric: 242.7 - 22 = 220.7 on one side and 242.7 + 26 = 268.7 on
    // the other.
    QVERIFY2(near(hueOf(vivid[1]), 220.7, 0.05), qPrintable(QString::number(hueOf(vivid[1]))));
    QVERIFY2(near(hueOf(vivid[2]), 268.7, 0.05), qPrintable(QString::number(hueOf(vivid[2]))));
    QVERIFY(vivid[3] == b);
    QVERIFY(vivid[0] == b.lightened(0.20));
    QVERIFY(vivid[6] == b.darkened(0.34));
    // Dark lowers every vivid amount by 0.12.
    auto vividDark = auroraColors(brand, AuroraStyle::vivid, true);
    // Amounts are signed, lightening above zero and darkening below: 0.20 - 0.12 = 0.08 still
    // lightens, 0 - 0.12 darkens by 0.12, and -0.34 - 0.12 darkens by 0.46.
    QVERIFY(vividDark[0] == b.lightened(0.08));
    QVERIFY(vividDark[3] == b.darkened(0.12));
    QVERIFY(vividDark[6] == b.darkened(0.46));
    // Wash: lightened in light, darkened in dark, the bottom row the canvas.
    auto wash = auroraColors(brand, AuroraStyle::wash, false);
    auto washDark = auroraColors(brand, AuroraStyle::wash, true);
    QVERIFY(wash[0] == b.lightened(0.52));
    QVERIFY(washDark[0] == b.darkened(0.38));
    for (int i = 0; i < 6; ++i) {
      QVERIFY(wash[i].luminance() > b.luminance());
      QVERIFY(washDark[i].luminance() < b.luminance());
    }
    for (int i = 6; i < 9; ++i) {
      // Compared as 8-bit colour names, the precision in which the canvas is drawn, so the wash
      // runs into the page without a visible edge.
      QCOMPARE(toColor(wash[i]).name(), QColor(0xF6, 0xF6, 0xF6).name());
      QCOMPARE(toColor(washDark[i]).name(), QColor(0x21, 0x21, 0x21).name());
    }
    // A grey has no neighbouring hues: left and right are the base.
    const Palette grey{RGB{0.5, 0.5, 0.5}};
    auto greyVivid = auroraColors(grey, AuroraStyle::vivid, false);
    QVERIFY(greyVivid[1] == grey.base.lightened(0.10));
    QVERIFY(greyVivid[8] == grey.base.darkened(0.30));
  }

  void grain() {
    const QByteArray tile = grainTile();
    // 128 x 128 pixels at two bytes each, a grey value followed by its alpha.
    QCOMPARE(tile.size(), 32768);
    // Plain char may be signed, and a byte above 127 would then read as negative and slip under
    // the limit checked below.
    auto byte = [&](int at) { return static_cast<unsigned char>(tile[at]); };
    const int expected[4][2] = {{0, 101}, {110, 110}, {0, 21}, {21, 21}};
    for (int i = 0; i < 4; ++i) {
      QCOMPARE(byte(2 * i), expected[i][0]);
      QCOMPARE(byte(2 * i + 1), expected[i][1]);
    }
    // A second call must give the same bytes, so the texture doesn't change from one use to the
    // next.
    QCOMPARE(grainTile(), tile);
    // Every pixel is white or black under its alpha, at most 127.
    for (int i = 0; i < 128 * 128; ++i) {
      QVERIFY(byte(2 * i + 1) <= 127);
      // The grey value is premultiplied: white under alpha 110 is stored as 110, 110, and black
      // under any alpha as 0.
      QVERIFY(byte(2 * i) == 0 || byte(2 * i) == byte(2 * i + 1));
    }
    const QImage image = grainImage();
    QCOMPARE(image.size(), QSize(128, 128));
    QCOMPARE(image.format(), QImage::Format_ARGB32_Premultiplied);
    // For this format pixel() returns the stored, premultiplied word, so white at alpha 110 reads
    // 110 in every channel and not 255.
    QCOMPARE(image.pixel(1, 0), qRgba(110, 110, 110, 110));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 101);
  }

  void statusStyles() {
    struct Row {
      StatusChip chip;
      const char* key;
      const char* symbol;
      const char* colour;
      bool medium;
    };
    // The medium weight goes with the accent colour: the three chips about an update have both,
    // the others neither.
    const Row rows[] = {
        {StatusChip::upToDate, "chip.upToDate", "checkmark.circle.fill", "green", false},
        {StatusChip::updateAvailable, "chip.updateAvailable", "arrow.down.circle.fill", "accent", true},
        {StatusChip::readyToInstall, "chip.readyToInstall", "arrow.clockwise.circle.fill", "accent", true},
        {StatusChip::updating, "chip.updating", "arrow.triangle.2.circlepath", "accent", true},
        {StatusChip::store, "chip.store", "bag", "secondary", false},
        {StatusChip::updatesItself, "chip.updatesItself", "arrow.triangle.2.circlepath.circle", "secondary",
         false},
    };
    for (const Row& row : rows) {
      StatusStyle style = statusStyle(row.chip);
      QCOMPARE(style.key, row.key);
      QCOMPARE(style.symbol, row.symbol);
      QCOMPARE(style.colourRole, row.colour);
      QCOMPARE(style.medium, row.medium);
      // Every status symbol can be drawn.
      QVERIFY2(Symbols::find(style.symbol), row.symbol);
    }
  }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it, at the end.
PELLO_TEST_MAIN(DesignTest)
#include "design_test.moc"
