// Capsule colours and metrics, springs, the symbol table against the icon font, and the
// primary action value.

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>
#include <QTextLayout>
#include <cmath>

#include "CapsuleStyle.h"
#include "PrimaryAction.h"
#include "Spring.h"
#include "Symbols.h"

namespace {

bool near(double a, double b, double tolerance = 1e-9) { return std::fabs(a - b) <= tolerance; }

bool is(const Colour& colour, RGB rgb, double alpha) {
  return near(colour.rgb.red, rgb.red) && near(colour.rgb.green, rgb.green) &&
         near(colour.rgb.blue, rgb.blue) && near(colour.alpha, alpha);
}

const RGB white{1, 1, 1}, black{0, 0, 0};

}  // namespace

class DesignTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void colours_data() {
    QTest::addColumn<QString>("rule");
    QTest::newRow("#f5c400 is not light: filled on the window gets white ink") << "f5c400-window";
    QTest::newRow("a pale yellow is light: black 0.84 ink on the window") << "pale-window";
    QTest::newRow("light palette on colour: white fill, black 0.85 text") << "light-colour";
    QTest::newRow("brand filled on colour: white fill, base x 0.8 text") << "brand-colour";
    QTest::newRow("tinted fills 0.13 -> 0.18 on window, 0.2 -> 0.28 on colour") << "tinted";
    QTest::newRow("muted fills never change under the pointer") << "muted";
    QTest::newRow("tinted text on the window is the palette's text colour") << "tinted-text";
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
      auto c = capsuleColours(K::filled, S::window, yellow, false, false);
      QVERIFY(is(c.foreground, white, 1));
      QVERIFY(is(c.background, yellow.base, 1));
    } else if (rule == "pale-window") {
      QVERIFY(pale.isLight());
      auto c = capsuleColours(K::filled, S::window, pale, false, false);
      QVERIFY(is(c.foreground, black, 0.84));
      QVERIFY(is(capsuleColours(K::tinted, S::colour, pale, false, false).foreground, black, 0.84));
      QVERIFY(is(capsuleColours(K::muted, S::colour, pale, false, false).foreground, black, 0.63));
    } else if (rule == "light-colour") {
      auto c = capsuleColours(K::filled, S::colour, pale, false, false);
      QVERIFY(is(c.background, white, 1));
      QVERIFY(is(c.foreground, black, 0.85));
    } else if (rule == "brand-colour") {
      auto c = capsuleColours(K::filled, S::colour, brand, true, true);
      QVERIFY(is(c.background, white, 1));
      QVERIFY(is(c.foreground, {brand.base.red * 0.8, brand.base.green * 0.8, brand.base.blue * 0.8}, 1));
      QVERIFY(is(capsuleColours(K::muted, S::colour, brand, false, false).foreground, white, 0.75));
    } else if (rule == "tinted") {
      for (bool dark : {false, true}) {
        QVERIFY(is(capsuleColours(K::tinted, S::window, brand, false, dark).background, brand.base, 0.13));
        QVERIFY(is(capsuleColours(K::tinted, S::window, brand, true, dark).background, brand.base, 0.18));
        QVERIFY(is(capsuleColours(K::tinted, S::colour, brand, false, dark).background, white, 0.2));
        QVERIFY(is(capsuleColours(K::tinted, S::colour, brand, true, dark).background, white, 0.28));
      }
    } else if (rule == "muted") {
      for (S surface : {S::window, S::colour})
        for (bool dark : {false, true})
          for (const Palette& p : {brand, yellow, pale})
            QVERIFY(capsuleColours(K::muted, surface, p, false, dark).background ==
                    capsuleColours(K::muted, surface, p, true, dark).background);
      QVERIFY(is(capsuleColours(K::muted, S::colour, brand, true, false).background, white, 0.16));
    } else if (rule == "tinted-text") {
      QVERIFY(capsuleColours(K::tinted, S::window, yellow, false, false).foreground.rgb == yellow.text(false));
      QVERIFY(capsuleColours(K::tinted, S::window, yellow, false, true).foreground.rgb == yellow.text(true));
    } else if (rule == "lift") {
      Colour lifted = brightened({{0.2, 0.98, 1.0}, 0.13});
      QVERIFY(is(lifted, {0.25, 1.0, 1.0}, 0.13));
    } else if (rule == "mark") {
      QVERIFY(is(markColour(brand, S::window), brand.base, 1));
      QVERIFY(is(markColour(brand, S::colour), white, 1));
      QVERIFY(is(markColour(pale, S::colour), black, 0.84));
    }
  }

  void metrics() {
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
    QVERIFY(curve.durationMs > response * 1000 / 2 && curve.durationMs < 5000);
    QCOMPARE(curve.easing.valueForProgress(0), 0.0);
    QVERIFY(near(curve.easing.valueForProgress(1), 1.0, 1e-6));
    double highest = 0;
    for (int i = 0; i <= 1000; ++i) {
      double p = i / 1000.0;
      double value = curve.easing.valueForProgress(p);
      highest = std::max(highest, value);
      // The curve follows the spring it was sampled from.
      QVERIFY2(near(value, Spring::position(response, damping, p * curve.durationMs / 1000.0), 0.01),
               qPrintable(QString::number(p)));
    }
    if (overshoots)
      QVERIFY2(highest > 1.01, qPrintable(QString::number(highest)));
    else
      QVERIFY2(highest <= 1.0 + 1e-6, qPrintable(QString::number(highest)));
  }

  // Every row shapes to exactly one glyph of the icon font, or has its drawing.
  void symbols() {
    QFont font(Symbols::fontFamily);
    font.setPixelSize(24);
    QCOMPARE(QFontInfo(font).family(), Symbols::fontFamily);
    QVERIFY(!Symbols::table().empty());
    for (const Symbol& row : Symbols::table()) {
      if (row.ligature.isEmpty()) {
        QVERIFY2(QFile::exists(QString(row.svg).remove(0, 3)), qPrintable(row.name));
        continue;
      }
      QTextLayout layout(row.ligature, font);
      layout.beginLayout();
      layout.createLine();
      layout.endLayout();
      qsizetype glyphs = 0;
      for (const QGlyphRun& run : layout.glyphRuns()) {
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
    QVERIFY(word.glyphRuns().value(0).glyphIndexes().size() > 1);
  }

  void primaryActionEquality() {
    using K = PrimaryAction::Kind;
    QVERIFY(PrimaryAction::progress(std::nullopt) == PrimaryAction::progress(std::nullopt));
    QVERIFY(PrimaryAction::progress(0.5) == PrimaryAction::progress(0.5));
    QVERIFY(!(PrimaryAction::progress(0.5) == PrimaryAction::progress(0.51)));
    QVERIFY(!(PrimaryAction::progress(0.0) == PrimaryAction::progress(std::nullopt)));
    QVERIFY(PrimaryAction::of(K::open) == PrimaryAction::of(K::open));
    QVERIFY(!(PrimaryAction::of(K::open) == PrimaryAction::of(K::get)));
    QVERIFY(!(PrimaryAction::of(K::get) == PrimaryAction::progress(std::nullopt)));
    QCOMPARE(PrimaryAction::of(K::restartToUpdate).kindName(), "restartToUpdate");
    QCOMPARE(PrimaryAction::kindFromName(u"getFromWebsite"), std::optional(K::getFromWebsite));
    QCOMPARE(PrimaryAction::kindFromName(u"Get"), std::nullopt);
  }
};

QTEST_MAIN(DesignTest)
#include "design_test.moc"
