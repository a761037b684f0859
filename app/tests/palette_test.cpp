// Colour texts, luminance, hue/saturation/brightness and what a palette derives.

#include <QRegularExpression>
#include <QTest>
#include <cmath>

#include "TestSuites.h"
#include "TestSupport.h"
#include "Palette.h"
#include "Theme.h"
#include "Appearance.h"

namespace {


// Compares channel by channel with a small tolerance, for colours that were computed and so may
// differ in their last bits. Where a colour must come through untouched, the tests use == instead.
bool sameColour(const RGB& a, const RGB& b, double tolerance = 1e-9) {
  return near(a.red, b.red, tolerance) && near(a.green, b.green, tolerance) &&
         near(a.blue, b.blue, tolerance);
}

QByteArray show(const RGB& c) {
  return QByteArray::number(c.red, 'f', 4) + "," + QByteArray::number(c.green, 'f', 4) + "," +
         QByteArray::number(c.blue, 'f', 4);
}

}  // namespace

// Two table-driven tests: `hex_data` feeds texts to the parser, while `derived_data` only names a
// rule and `derived` holds the checks for it.
class PaletteTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Runs before every row. Qt Test drops this setting when a test function ends, so it has to be
  // made again each time.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void hex_data() {
    // Raw bytes rather than a QString, so that the malformed row reaches the parser as it stands.
    QTest::addColumn<QByteArray>("text");  // UTF-8
    QTest::addColumn<bool>("parses");
    QTest::newRow("with #") << QByteArray("#5b54f0") << true;
    QTest::newRow("upper case, no #") << QByteArray("5B54F0") << true;
    QTest::newRow("spaces and tabs around") << QByteArray(" \t#5b54f0\t") << true;
    QTest::newRow("em space before") << QByteArray("\u2003#5b54f0") << true;
    QTest::newRow("no-break and ideographic spaces") << QByteArray("\u00a0#5b54f0\u3000") << true;
    QTest::newRow("five digits") << QByteArray("#5b54f") << false;
    QTest::newRow("seven digits") << QByteArray("#5b54f00") << false;
    QTest::newRow("two number signs") << QByteArray("##5b54f0") << false;
    QTest::newRow("0x prefix") << QByteArray("0x5b54f0") << false;
    QTest::newRow("inner space") << QByteArray("#5b 4f0") << false;
    // A sign and five digits make six characters, so a length check followed by an ordinary number
    // parser would let this through. Each character has to be a hex digit.
    QTest::newRow("plus sign") << QByteArray("+5b54f") << false;
    QTest::newRow("minus sign") << QByteArray("-5b54f") << false;
    QTest::newRow("not a hex digit") << QByteArray("#5b54g0") << false;
    // Spaces and tabs around the text are trimmed, line breaks are not.
    QTest::newRow("trailing line break") << QByteArray("#5b54f0\n") << false;
    QTest::newRow("leading line break") << QByteArray("\n#5b54f0") << false;
    QTest::newRow("zero-width space is not a space") << QByteArray("\u200b#5b54f0") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    // The two bytes begin a three-byte sequence that '#' can't continue.
    QTest::newRow("malformed UTF-8 around") << QByteArray("\xe2\x80#5b54f0") << false;
  }

  void hex() {
    QFETCH(QByteArray, text);
    QFETCH(bool, parses);
    // 0x5b is 91, 0x54 is 84 and 0xf0 is 240.
    const RGB expected{91 / 255.0, 84 / 255.0, 240 / 255.0};
    auto parsed = RGB::fromHex(std::string_view(text.constData(), text.size()));
    QCOMPARE(parsed.has_value(), parses);
    if (parses) QVERIFY(*parsed == expected);
    // A palette always gets a base: text that doesn't parse gives the fallback colour. Its red of
    // 0.36 differs from 91/255 = 0.3569, so the exact comparison tells the two apart.
    Palette palette = Palette::fromHex(std::string_view(text.constData(), text.size()));
    QVERIFY(palette.base == (parses ? expected : RGB{0.36, 0.33, 0.94}));
  }

  // Each row: the fault it guards against is in its name.
  void derived_data() {
    // Picks the branch in `derived`. A new row needs a branch of its own, since a text that
    // matches none checks nothing.
    QTest::addColumn<QString>("rule");
    QTest::newRow("#cccccc is light, just above 0.6") << "cccccc";
    QTest::newRow("#f5c400 is not light; its light text is darkened 38 %") << "f5c400";
    QTest::newRow("#b0b0b0 keeps its base as light text") << "b0b0b0";
    QTest::newRow("white is light, luminance 1") << "white";
    QTest::newRow("brand hsb, text colours and dark accent") << "brand";
    QTest::newRow("greys have hue 0 and saturation 0") << "grey";
    QTest::newRow("hue wraps both ways, saturation clamps") << "wrap";
    QTest::newRow("negative hue remainder keeps the dividend's sign") << "negative";
    QTest::newRow("glow of a saturation-1 colour is that colour") << "glow";
  }

  void derived() {
    QFETCH(QString, rule);
    if (rule == "cccccc") {
      Palette p = Palette::fromHex("#cccccc");
      QVERIFY(near(p.base.luminance(), 0.604, 0.001));
      QVERIFY(p.isLight());
    } else if (rule == "f5c400") {
      Palette p = Palette::fromHex("#f5c400");
      // With #cccccc at 0.604 this pins the limit for "light" from both sides: 0.589 must stay
      // below it.
      QVERIFY(near(p.base.luminance(), 0.589, 0.001));
      QVERIFY(!p.isLight());
      QVERIFY(sameColour(p.text(false), p.base.darkened(0.38)));
      // The same colour written out: darkening by 0.38 keeps 0.62 of each channel, so 245 becomes
      // 151.9 and zero stays zero.
      QVERIFY(sameColour(p.text(false), {0.62 * 245 / 255, 0.62 * 196 / 255, 0}));
      QVERIFY(sameColour(p.text(true), p.base.lightened(0.28)));
    } else if (rule == "b0b0b0") {
      Palette p = Palette::fromHex("#b0b0b0");
      QVERIFY(near(p.base.luminance(), 0.434, 0.001));
      // Exact equality: at luminance 0.434 the base is returned as it is, where 0.589 above was
      // darkened.
      QVERIFY(p.text(false) == p.base);
    } else if (rule == "white") {
      Palette p = Palette::fromHex("#ffffff");
      QCOMPARE(p.base.luminance(), 1.0);
      QVERIFY(p.isLight());
    } else if (rule == "brand") {
      const Palette& p = Palette::brand;
      // Worked from 91, 84, 240: the spread is 156, so saturation is 156/240 = 0.65, and with blue
      // largest the hue is 60 * (4 + 7/156) = 242.7.
      HSB hsb = p.base.hsb();
      QVERIFY2(near(hsb.hue, 242.7, 0.05), QByteArray::number(hsb.hue));
      QVERIFY(near(hsb.saturation, 0.65, 0.001));
      QVERIFY(near(hsb.brightness, 0.941, 0.001));
      QVERIFY(near(p.base.luminance(), 0.149, 0.001));
      QVERIFY(!p.isLight());
      QVERIFY(p.text(false) == p.base);
      QVERIFY2(sameColour(p.text(true), {0.537, 0.517, 0.958}, 0.001), show(p.text(true)));
      // The appearance is shared by the whole process. It is set back before the checks, because a
      // failing one returns at once and would leave later rows dark.
      Appearance::instance().setDark(true);
      Theme theme;
      QColor accent = theme.accent();
      Appearance::instance().setDark(false);
      // Each channel has moved 18 % of the way to white: 91 + 0.18 * 164 = 120.5. The float
      // getters keep the fraction that whole 0-255 values would lose.
      QVERIFY2(near(accent.redF() * 255, 120.5, 0.1) && near(accent.greenF() * 255, 114.8, 0.1) &&
                   near(accent.blueF() * 255, 242.7, 0.1),
               qPrintable(accent.name()));
      // The same Theme object now gives the light accent, so the accent has to follow the
      // appearance at the time of the call.
      QCOMPARE(theme.accent(), QColor(91, 84, 240));
    } else if (rule == "grey") {
      // With equal channels the spread is zero, and for black the maximum is too; neither may end
      // up as a divisor.
      for (double level : {0.0, 0.25, 0.5, 1.0}) {
        HSB hsb = RGB{level, level, level}.hsb();
        QCOMPARE(hsb.hue, 0.0);
        QCOMPARE(hsb.saturation, 0.0);
        QCOMPARE(hsb.brightness, level);
      }
    } else if (rule == "wrap") {
      RGB zero = RGB::fromHSB(0, 0.8, 0.9);
      for (double hue : {360.0, -360.0, 720.0}) QVERIFY(sameColour(RGB::fromHSB(hue, 0.8, 0.9), zero));
      QVERIFY(sameColour(RGB::fromHSB(-30, 0.8, 0.9), RGB::fromHSB(330, 0.8, 0.9)));
      QVERIFY(RGB::fromHSB(120, 1.2, 0.9) == RGB::fromHSB(120, 1.0, 0.9));
      QVERIFY(RGB::fromHSB(120, -0.5, 0.9) == RGB::fromHSB(120, 0.0, 0.9));
    } else if (rule == "negative") {
      // Red is the largest and blue above green: (g - b) / d is negative, so the hue
      // comes from the last sextant, not the first.
      RGB magentaRed{1.0, 0.0, 0.5};
      // (0 - 0.5) / 1 * 60 is -30, which has to come out as 330.
      QVERIFY(near(magentaRed.hsb().hue, 330.0, 1e-9));
      QVERIFY(sameColour(RGB::fromHSB(magentaRed.hsb().hue, 1, 1), magentaRed));
    } else if (rule == "glow") {
      for (RGB c : {RGB{1, 0, 0}, RGB{0.2, 0.9, 0}, RGB{0, 0.4, 1}}) {
        // Saturation 1 means that the smallest channel is 0, so there is nothing left to gain.
        QCOMPARE(c.hsb().saturation, 1.0);
        QVERIFY(sameColour(Palette{c}.glow(), c, 1e-12));
      }
      // A less saturated colour gains saturation.
      QVERIFY(Palette::brand.glow().hsb().saturation > Palette::brand.base.hsb().saturation + 0.09);
    }
  }
};

// The .moc include has to stay below the class: a Q_OBJECT class declared in a .cpp file needs its
// generated code in the same unit.
PELLO_TEST_MAIN(PaletteTest)
#include "palette_test.moc"
