// Sizes and percentages in the locale of the texts, checked with an English and a German
// table; relative dates and the offline banner's sentence; and every value the screens
// format, under a German or French user locale with the English table, reading wholly
// English.

#include <QLocale>
#include <QRegularExpression>
#include <QTest>
#include <limits>
#include <nlohmann/json.hpp>
#include <unicode/timezone.h>

#include "TestSuites.h"
#include "AppPageModel.h"
#include "Formatting.h"
#include "L10n.h"
#include "L10nQml.h"
#include "ModelFixture.h"
#include "OnboardingRules.h"
#include "PelloNotification.h"
#include "Scaffold.h"
#include "ScreenshotGeometry.h"
#include "SnapshotFixture.h"
#include "UpdatesScreen.h"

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

  // Only the English table ships: under a German or French user locale every value the
  // screens format (sizes, percentages, counts, dates, relative times, lists), read where
  // each screen takes it, is English too. "" is the process's own locale (the CTest entries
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
    // Qt takes the user's locale from LANG itself; no system locale needs generating.
    const QString lang = qEnvironmentVariable("LANG");
    if (locale.isEmpty() && (lang.startsWith("de_") || lang.startsWith("fr_")))
      QCOMPARE(QLocale().name(), lang.section(u'.', 0, 0));
    L10n::resetTableForTesting();  // the shipped tables, chosen for this locale
    QCOMPARE(L10n::formattingLocale().left(2), QString("en"));
    // Dates are days of UTC here, whatever zone the machine is in.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    const double now = 1'790'000'000;

    // One app with an update downloading (released at noon on 17 December 2026), and a
    // library of 1,234 installed apps, all up to date.
    const nlohmann::json release = {{"version", "2.0.0"},
                                    {"releasedAt", 1'797'508'800},
                                    {"size", 48'800'000}};
    const nlohmann::json downloading = {
        {"id", "foo"}, {"name", "Foo"}, {"listed", true}, {"installable", true},
        {"installed", {{"version", "1.0"}, {"source", "pello"}}}, {"available", release},
        {"activity", {{"kind", "downloading"}, {"received", 1'234'567}, {"total", 48'800'000}}}};
    nlohmann::json idle = downloading;
    idle["activity"] = "idle";
    ModelFixture fixture;
    fixture.load(QString::fromStdString(nlohmann::json{{"apps", {downloading}}}.dump()));
    AppPageModel page;
    page.setModel(fixture.model());
    page.setAppId("foo");
    QString sizeFact;
    for (const QVariant& fact : page.facts())
      if (fact.toMap().value("title") == "Size") sizeFact = fact.toMap().value("value").toString();

    nlohmann::json checked = {{"apps", {idle}},
                              {"settings", {{"automaticUpdates", true}}},
                              {"updates", {{"lastCheck", now - 1'140}}}};
    const auto updates = UpdatesScreen::updatesScreenState(
        snapshotFromJSON(checked.dump()), InterfaceState{}, now, AppLists::libraryCollator());
    nlohmann::json many = nlohmann::json::array();
    for (int i = 0; i < 1'234; ++i)
      many.push_back({{"id", "app" + std::to_string(i)}, {"name", "App " + std::to_string(i)},
                      {"installed", {{"version", "1.0"}, {"source", "pello"}}}});
    const auto library = UpdatesScreen::updatesScreenState(
        snapshotFromJSON(nlohmann::json{{"apps", many}}.dump()), InterfaceState{}, now,
        AppLists::libraryCollator());
    const auto recent = UpdatesScreen::recentRow({"foo", "Foo", "1.0", "2.0.0", now - 86'400},
                                                 std::nullopt, now);

    struct Row {
      const char* where;
      QString actual;
      const char* expected;
    };
    const Row rows[] = {
        {"App page, What's New", page.whatsNew().value("versionLine").toString(),
         "Version 2.0.0 \u00B7 December 17, 2026"},
        {"App page, size fact", sizeFact, "48.8 MB"},
        {"App page, download line", page.status().value("text").toString(),
         "Downloading\u2026 1.2 MB of 48.8 MB"},
        {"Updates, status line", updates.statusLine,
         "Automatic updates are on. Last checked 19 minutes ago."},
        {"Updates, available row", UpdatesScreen::availableSubtitle(
                                       snapshotFromJSON(checked.dump()).apps.front(), std::nullopt),
         "Version 2.0.0 \u00B7 48.8 MB"},
        {"Updates, recent row", recent.date, "yesterday"},
        {"Updates, hero", library.hero.watching, "Looking after 1,234 apps"},
        {"Library, subtitle", L10nQml().p("library.subtitle", 1'234),
         "1,234 apps on this computer"},
        {"Library, offline banner", Scaffold().offlineText(now - 10'800, now),
         "You're offline. Showing apps as of 3 hours ago."},
        {"progress ring", Formatting::percent(0.256), "26%"},
        {"screenshot", ScreenshotGeometry::label({}, 0, 3), "Screenshot 1 of 3"},
        {"first run, progress", OnboardingRules::progressLabel(1, 5), "Step 2 of 5"},
        {"notification", notification::updated{{"Alpha", "Beta", "Gamma"}}.body(),
         "Zembrot updated Alpha, Beta, and Gamma."},
        {"zero bytes", Formatting::bytes(0), "zero bytes"},
        {"gigabytes", Formatting::bytes(1'234'567'890), "1.23 GB"},
        {"an hour", Formatting::relative(now - 3600, now), "1 hour ago"},
    };
    for (const Row& row : rows)
      QVERIFY2(row.actual == QString::fromUtf8(row.expected),
               qPrintable(QString("%1: \"%2\"").arg(row.where, row.actual)));
  }
};

PELLO_TEST_GUILESS_MAIN(FormattingTest)
#include "formatting_test.moc"
