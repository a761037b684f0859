// Sizes and percentages in the locale of the texts, checked with an English and a German
// table; relative dates and the offline banner's sentence; and the texts of an English
// table under a German or French user locale, which read wholly English.

#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <limits>

#include "TestSuites.h"
#include "Formatting.h"
#include "L10n.h"
#include "PelloNotification.h"
#include "Scaffold.h"

namespace {

// The texts of a table in the locale's language (none for English: the compiled texts).
void textsIn(const QString& locale) {
  QLocale::setDefault(QLocale(locale));
  if (locale.startsWith("en"))
    L10n::useTableForTesting(std::nullopt);
  else
    L10n::useTableForTesting(L10n::Table{locale.left(2), {}, {}});
}

}  // namespace

class FormattingTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }
  void cleanup() {
    QLocale::setDefault(QLocale::c());
    L10n::resetTableForTesting();
  }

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
    textsIn(locale);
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
    textsIn(locale);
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

  // Only the English table ships: under a German or French user locale every formatted
  // part of a sentence is English too. "" is the process's own locale (the CTest entries
  // run this suite under LANG=de_DE.UTF-8 and fr_FR.UTF-8).
  void textsReadWhollyEnglish_data() {
    QTest::addColumn<QString>("locale");
    QTest::newRow("the process's locale") << "";
    QTest::newRow("de_DE") << "de_DE";
    QTest::newRow("fr_FR") << "fr_FR";
    QTest::newRow("de_AT") << "de_AT";
  }

  void textsReadWhollyEnglish() {
    QFETCH(QString, locale);
    if (!locale.isEmpty()) QLocale::setDefault(QLocale(locale));
    L10n::resetTableForTesting();  // the shipped tables, chosen for this locale
    QCOMPARE(L10n::formattingLocale().left(2), QString("en"));
    const double now = 1'790'000'000;
    struct Row {
      QString actual;
      const char* expected;
    };
    const Row rows[] = {
        {L10n::format(u"progress.downloading", {Formatting::bytes(1'234'567),
                                                Formatting::bytes(48'800'000)}),
         "Downloading\u2026 1.2 MB of 48.8 MB"},
        {Formatting::bytes(0), "zero bytes"},
        {Formatting::bytes(1'234'567'890), "1.23 GB"},
        {Formatting::percent(0.256), "26%"},
        {notification::updated{{"Alpha", "Beta", "Gamma"}}.body(),
         "Zembrot updated Alpha, Beta, and Gamma."},
        {Formatting::relative(now - 3600, now), "1 hour ago"},
        {Formatting::relative(now - 86'400, now), "yesterday"},
        {Scaffold().offlineText(now - 10'800, now),
         "You're offline. Showing apps as of 3 hours ago."},
    };
    for (const Row& row : rows) QCOMPARE(row.actual, QString::fromUtf8(row.expected));
  }
};

PELLO_TEST_GUILESS_MAIN(FormattingTest)
#include "formatting_test.moc"
