// Sizes and percentages for the locale, checked in two locales; relative dates and the
// offline banner's sentence.

#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <limits>

#include "TestSuites.h"
#include "Formatting.h"
#include "Scaffold.h"

class FormattingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }
  void cleanup() { QLocale::setDefault(QLocale::c()); }

  void formats_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("call");
    QTest::addColumn<double>("value");  // a byte count below 2^53, or a fraction
    QTest::addColumn<QString>("expected");
    const QString nbsp = QString(QChar(0x00A0));
    QTest::newRow("en 1.2 MB") << "en_US" << "bytes" << 1234567.0 << "1.2 MB";
    QTest::newRow("de 1,2 MB") << "de_DE" << "bytes" << 1234567.0 << "1,2 MB";
    QTest::newRow("en bytes, no fraction") << "en_US" << "bytes" << 999.0 << "999 bytes";
    QTest::newRow("en one byte") << "en_US" << "bytes" << 1.0 << "1 byte";
    QTest::newRow("en kB, no fraction") << "en_US" << "bytes" << 12345.0 << "12 kB";
    QTest::newRow("en two decimals from GB") << "en_US" << "bytes" << 1234567890.0 << "1.23 GB";
    QTest::newRow("en rounding up moves to the next unit") << "en_US" << "bytes" << 999999.0 << "1.0 MB";
    QTest::newRow("en 100%") << "en_US" << "percent" << 1.0 << "100%";
    QTest::newRow("en 0%") << "en_US" << "percent" << 0.004 << "0%";
    QTest::newRow("en 26%") << "en_US" << "percent" << 0.256 << "26%";
    QTest::newRow("en half to even") << "en_US" << "percent" << 0.125 << "12%";
    QTest::newRow("de 100 %") << "de_DE" << "percent" << 1.0 << "100" + nbsp + "%";
    QTest::newRow("de 0 %") << "de_DE" << "percent" << 0.004 << "0" + nbsp + "%";
    QTest::newRow("de 26 %") << "de_DE" << "percent" << 0.256 << "26" + nbsp + "%";
  }

  void formats() {
    QFETCH(QString, locale);
    QFETCH(QString, call);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QLocale::setDefault(QLocale(locale));
    QString actual = call == "bytes" ? Formatting::bytes(static_cast<std::uint64_t>(value))
                                     : Formatting::percent(value);
    QCOMPARE(actual, expected);
  }

  void edges_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("en") << "en_US";
    QTest::newRow("de") << "de_DE";
  }

  // Zero is spelled, and the largest unsigned count reads as the largest signed one.
  void edges() {
    QFETCH(QString, locale);
    QLocale::setDefault(QLocale(locale));
    QString zero = Formatting::bytes(0);
    QVERIFY2(!zero.isEmpty() && !zero.contains(QRegularExpression("\\d")), qPrintable(zero));
    if (locale == "en_US") QCOMPARE(zero, "zero bytes");
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    QCOMPARE(Formatting::bytes(std::numeric_limits<std::uint64_t>::max()),
             Formatting::bytes(static_cast<std::uint64_t>(largest)));
    QCOMPARE(Formatting::bytes(static_cast<std::uint64_t>(largest) + 1),
             Formatting::bytes(static_cast<std::uint64_t>(largest)));
    QVERIFY(Formatting::bytes(static_cast<std::uint64_t>(largest)).contains("PB"));
  }

  // The offline sentence at a fixed now, and the relative phrase around it.
  void offline() {
    QLocale::setDefault(QLocale("en_US"));
    const double now = 1'790'000'000;
    struct Row {
      QVariant fetchedAt;
      const char* text;
    };
    const Row rows[] = {
        {QVariant(), "Connect to the internet to see Zembrot apps."},
        {QVariant::fromValue(nullptr), "Connect to the internet to see Zembrot apps."},
        {now - 86'400, "You're offline. Showing apps as of yesterday."},
        {now - 10'800, "You're offline. Showing apps as of 3 hours ago."},
        {now - 7 * 86'400, "You're offline. Showing apps as of last week."},
        // Not clamped: a time ahead of now reads as future.
        {now + 2 * 86'400, "You're offline. Showing apps as of in 2 days."},
    };
    Scaffold scaffold;
    for (const Row& row : rows) QCOMPARE(scaffold.offlineText(row.fetchedAt, now), row.text);
    QCOMPARE(Formatting::relative(1'790'000'000 - 90, 1'790'000'000), "1 minute ago");
  }
};

PELLO_TEST_GUILESS_MAIN(FormattingTest)
#include "formatting_test.moc"
