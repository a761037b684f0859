// Texts by key: the English defaults, the Linux English table, translated tables, the
// one-pass formatter and plural choice.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include "TestSuites.h"
#include "L10n.h"
#include "Strings.generated.h"

// Makes the forms usable as a test data column, which addColumn and QFETCH need. It stands outside
// the unnamed namespace because the macro specialises a Qt template at global scope.
Q_DECLARE_METATYPE(L10n::PluralForms)

namespace {

// The language decides which plural categories the table's forms are chosen by. Bad JSON ends the
// whole run, so the parsed value is there when it is dereferenced.
L10n::Table table(const QByteArray& json, const QString& language = "en") {
  auto parsed = L10n::Table::fromJson(language, json);
  if (!parsed) qFatal("bad test table");
  return *parsed;
}

}  // namespace

class L10nTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }
  // Runs after each data row, so none inherits the locale or table of the one before. Both are
  // state of the whole process.
  void cleanup() {
    QLocale::setDefault(QLocale::c());
    L10n::resetTableForTesting();
  }

  void lookup_data() {
    QTest::addColumn<QString>("tableJson");  // "none", "linux" (chosen as at start-up) or a table
    QTest::addColumn<QString>("call");       // "string", "format", "plural"
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("english");    // default template ("" with plural: the key file's forms)
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<L10n::PluralForms>("forms");
    QTest::addColumn<QString>("expected");

    // A filler for rows that choose no plural form, except in the row on empty forms, where it is
    // the input under test.
    const L10n::PluralForms none;
    auto subtitle = L10n::englishForms(u"library.subtitle");
    // The count only chooses the form; the number shown comes from the arguments as text. A row
    // therefore gives it twice, here as "1" and 1.
    QTest::newRow("no table: one") << "none" << "plural" << "library.subtitle" << "" << QStringList{"1"}
                                   << qint64(1) << subtitle << "1 app on this Mac";
    QTest::newRow("no table: zero takes other without a zero form")
        << "none" << "plural" << "library.subtitle" << "" << QStringList{"0"} << qint64(0) << subtitle
        << "0 apps on this Mac";
    QTest::newRow("no table: seven") << "none" << "plural" << "library.subtitle" << "" << QStringList{"7"}
                                     << qint64(7) << subtitle << "7 apps on this Mac";
    // The forms passed in still say "Mac", so this result shows that the table's forms win over
    // the caller's.
    QTest::newRow("Linux table: plural") << "linux" << "plural" << "library.subtitle" << "" << QStringList{"1"}
                                         << qint64(1) << subtitle << "1 app on this computer";
    QTest::newRow("Linux table: Finder") << "linux" << "string" << "app.menu.showInFinder" << "Show in Finder"
                                         << QStringList{} << qint64(0) << none << "Show in Files";
    QTest::newRow("Linux table: system name") << "linux" << "string" << "system.macos" << "macOS"
                                              << QStringList{} << qint64(0) << none << "Linux";
    QTest::newRow("Linux table: other keys keep their default")
        << "linux" << "string" << "action.get" << "Get" << QStringList{} << qint64(0) << none << "Get";
    // An empty text in the table is a translation like any other and must not fall back to
    // "English".
    QTest::newRow("empty translation stays empty")
        << R"({"k": ""})" << "string" << "k" << "English" << QStringList{} << qint64(0) << none << "";
    // The doubled backslash leaves the escape to the JSON parser, so the table's value is the
    // character U+0001 followed by "missing".
    QTest::newRow("a translation that is the sentinel is missing")
        << "{\"k\": \"\\u0001missing\"}" << "string" << "k" << "English" << QStringList{} << qint64(0)
        << none << "English";
    QTest::newRow("translation reorders placeholders")
        << R"({"k": "%2$@ / %1$@"})" << "format" << "k" << "%1$@ / %2$@" << QStringList{"a", "b"}
        << qint64(0) << none << "b / a";
    // The first argument itself contains %2$@. Replacing one placeholder after another over the
    // whole text would give "50X off and X"; a single pass leaves the inserted one alone.
    QTest::newRow("inserted text is never scanned again")
        << "none" << "format" << "k" << "%1$@ and %2$@" << QStringList{"50%2$@ off", "X"} << qint64(0)
        << none << "50%2$@ off and X";
    QTest::newRow("placeholder without its argument stays")
        << R"({"k": "%3$@"})" << "format" << "k" << "%1$@" << QStringList{"a", "b"} << qint64(0) << none
        << "%3$@";
    // Positions count from 1, so 0 names no argument. The twenty-digit position is too large for
    // 64 bits and must neither wrap round to a valid one nor stop %1$@ after it from being filled.
    QTest::newRow("placeholder zero and a huge position stay")
        << "none" << "format" << "k" << "%0$@ %99999999999999999999$@ %1$@" << QStringList{"a"} << qint64(0)
        << none << "%0$@ %99999999999999999999$@ a";
    // Only %% and %1$lld change here: the first becomes a single percent sign, the second 7. The
    // percent sign right after the 7 ends the text and stays.
    QTest::newRow("lone percent, unknown specifier and %% ")
        << "none" << "format" << "k" << "100% of %d, %%, %1$lld%" << QStringList{"7"} << qint64(0) << none
        << "100% of %d, %, 7%";
    // Placeholders without a number take the arguments in turn: "a", then "2". Nothing is left for
    // the third, so it stays as written.
    QTest::newRow("sequential placeholders") << "none" << "format" << "k" << "%@ then %lld then %@"
                                             << QStringList{"a", "2"} << qint64(0) << none << "a then 2 then %@";
    QTest::newRow("curly quotes of the default")
        << "none" << "format" << "discover.noResults" << L10n::english(u"discover.noResults")
        << QStringList{"abc"} << qint64(0) << none << QString::fromUtf8("No apps match “abc”");
    QTest::newRow("battery detail is plain, its percent shows")
        << "linux" << "string" << "settings.batteryDetail" << L10n::english(u"settings.batteryDetail")
        << QStringList{} << qint64(0) << none << "Never below 20 % or in power saver mode.";
    // A zero form is used at 0 when there is one, though English grammar has no such category. Its
    // text has no placeholder, so the argument goes unused.
    QTest::newRow("English zero form at 0")
        << "none" << "plural" << "k" << "" << QStringList{"0"} << qint64(0)
        << L10n::PluralForms{{"zero", "none"}, {"other", "%1$lld things"}} << "none";
    QTest::newRow("English one missing at 1 takes other")
        << "none" << "plural" << "k" << "" << QStringList{"1"} << qint64(1)
        << L10n::PluralForms{{"other", "%1$lld things"}} << "1 things";
    // Only 1 itself is singular: choosing by the absolute value would give "one" here.
    QTest::newRow("English negative count takes other")
        << "none" << "plural" << "k" << "" << QStringList{"-1"} << qint64(-1)
        << L10n::PluralForms{{"one", "one"}, {"other", "%1$lld"}} << "-1";
    QTest::newRow("English empty forms give empty text")
        << "none" << "plural" << "k" << "" << QStringList{"1"} << qint64(1) << none << "";
    // In Polish 3 belongs to "few". The lookup test takes the language from the start of this
    // row's name.
    QTest::newRow("translated plural picks the language's category")
        << R"({"k": {"one": "%1$lld plik", "few": "%1$lld pliki", "many": "%1$lld plików", "other": "%1$lld pliku"}})"
        << "plural" << "k" << "" << QStringList{"3"} << qint64(3) << L10n::PluralForms{{"other", "x"}}
        << "3 pliki";
    // In Polish 5 belongs to "many", which this table lacks. Its own "other" form comes before the
    // caller's "x".
    QTest::newRow("translated plural falls back to its other form")
        << R"({"k": {"other": "%1$lld pliku"}})" << "plural" << "k" << "" << QStringList{"5"} << qint64(5)
        << L10n::PluralForms{{"other", "x"}} << "5 pliku";
  }

  void lookup() {
    QFETCH(QString, tableJson);
    QFETCH(QString, call);
    QFETCH(QString, key);
    QFETCH(QString, english);
    QFETCH(QStringList, arguments);
    QFETCH(qint64, count);
    QFETCH(L10n::PluralForms, forms);
    QFETCH(QString, expected);

    if (tableJson == "none") {
      L10n::useTableForTesting(std::nullopt);
    } else if (tableJson == "linux") {
      // The locale is set before the reset, so that the table is chosen again with en_US in place.
      QLocale::setDefault(QLocale("en_US"));
      L10n::resetTableForTesting();
    } else {
      // The row's name sets the language, so renaming a "translated plural" row changes what it
      // tests: under English rules 3 would take "other" and give "3 pliku" instead of "3 pliki".
      QString tag = QString(QTest::currentDataTag()).startsWith("translated plural") ? "pl" : "en";
      L10n::useTableForTesting(table(tableJson.toUtf8(), tag));
    }
    QString actual;
    if (call == "string")
      actual = L10n::string(key, english);
    else if (call == "format")
      actual = L10n::format(key, english, arguments);
    else
      actual = L10n::plural(key, count, arguments, forms);
    QCOMPARE(actual, expected);
  }

  // Accessors are generated for the plain keys, named by the key, and read the table.
  void accessors() {
    L10n::useTableForTesting(std::nullopt);
    QCOMPARE(L10n::a11yNextScreenshot(), "Next Screenshot");
    QCOMPARE(L10n::menuOpenZembrot(), "Open Zembrot");
    QCOMPARE(L10n::accountSignedOutTitle(), "Sign in to Zembrot");
    QCOMPARE(L10n::menuStatusUpToDate(), "All apps up to date");
    QCOMPARE(L10n::settingsLaunchAtLoginApproval(),
             QString::fromUtf8("Allow Zembrot in System Settings › General › Login Items."));
    // Another English region than the en_US of the lookup rows, which must lead to the same Linux
    // table.
    QLocale::setDefault(QLocale("en_GB"));
    L10n::resetTableForTesting();
    QCOMPARE(L10n::appMenuShowInFinder(), "Show in Files");
    QCOMPARE(L10n::settingsLaunchAtLoginApproval(),
             QString::fromUtf8("Allow Zembrot in Settings › General › Login Items."));
  }

  // The Linux English table only replaces platform words, for keys of the key file, with
  // the same kind, and keeps every key's placeholders; every English text that names a
  // macOS place or feature has its Linux replacement.
  void linuxTableMatchesKeyFile() {
    QFile keysFile(":/Zembrot/Pello/L10n/keys.json");
    QVERIFY(keysFile.open(QIODevice::ReadOnly));
    QMap<QString, QJsonObject> rows;
    for (const QJsonValue& row : QJsonDocument::fromJson(keysFile.readAll()).array())
      rows.insert(row["key"].toString(), row.toObject());
    // A lower bound, so that added keys don't break the test. It also catches a key file that
    // fails to parse: that gives no rows, and the loop over all rows would pass without checking
    // anything.
    QVERIFY(rows.size() >= 265);
    QFile tableFile(":/Zembrot/Pello/L10n/tables/en.json");
    QVERIFY(tableFile.open(QIODevice::ReadOnly));
    QJsonObject linux = QJsonDocument::fromJson(tableFile.readAll()).object();
    // In alphabetical order, as QJsonObject::keys() returns them. A new Linux replacement has to
    // be added here in its sorted place.
    const QStringList expected = {
        "app.menu.showInFinder", "discover.section.apps", "discover.subtitle", "library.subtitle",
        "onboarding.done.detailHidden", "onboarding.move.failed", "onboarding.notifications.denied",
        "onboarding.place.hiddenDetail", "onboarding.place.loginDetail", "settings.about.privacy",
        "settings.batteryDetail", "settings.launchAtLoginApproval", "settings.menuBarDetail",
        "system.mac", "system.macos"};
    QCOMPARE(linux.keys(), expected);
    // The word boundaries keep "Mac" from matching inside a longer word such as "Machine"; macOS
    // is therefore listed by itself.
    static const QRegularExpression macWords(
        "Finder|Spotlight|System Settings|Low Power Mode|\\bMac\\b|macOS");
    static const QRegularExpression placeholders("%\\d+\\$(@|lld)");
    // Lists the numbered placeholders in the order they stand in the text, so comparing two lists
    // also compares their order. "%1$lld apps" gives one entry, "%1$lld".
    auto placeholdersOf = [](const QString& text) {
      QStringList found;
      for (auto it = placeholders.globalMatch(text); it.hasNext();) found << it.next().captured();
      return found;
    };
    for (const QString& key : expected) {
      QVERIFY2(rows.contains(key), qPrintable(key));
      const QJsonObject row = rows[key];
      if (row["kind"] == "plural") {
        QVERIFY2(linux[key].isObject(), qPrintable(key));
        // A form absent from the table reads as empty text, which fails the comparison below when
        // the English form has a placeholder.
        for (const QString& form : {QString("one"), QString("other")}) {
          QString text = linux[key][form].toString();
          QVERIFY2(!macWords.match(text).hasMatch(), qPrintable(text));
          QCOMPARE(placeholdersOf(text), placeholdersOf(row["forms"][form].toString()));
        }
      } else {
        QString text = linux[key].toString();
        QVERIFY2(!macWords.match(text).hasMatch(), qPrintable(text));
        // An entry equal to the English default would replace nothing.
        QVERIFY2(text != row["english"].toString(), qPrintable(key));
      }
    }
    // Now from the key file to the table: a new English text that says "Finder", in a plain text
    // or any plural form, fails here until its key has a Linux entry.
    for (auto row = rows.cbegin(); row != rows.cend(); ++row) {
      QStringList texts{(*row)["english"].toString()};
      for (const QJsonValue form : (*row)["forms"].toObject()) texts << form.toString();
      for (const QString& text : texts)
        QVERIFY2(!macWords.match(text).hasMatch() || linux.contains(row.key()),
                 qPrintable(row.key() + ": " + text));
    }
    // The wording that is ours names no macOS place either.
    for (const char* key : {"account.signedOut.detail", "onboarding.account.detail"})
      QVERIFY2(!macWords.match(rows[QString(key)]["english"].toString()).hasMatch(), key);
  }
};

PELLO_TEST_GUILESS_MAIN(L10nTest)
#include "l10n_test.moc"
