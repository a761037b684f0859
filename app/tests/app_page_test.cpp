// The app page's rules: the pre-release channel, when the page turns compact, the page's
// colour and the hero's status line (read through the page's model over the central model
// and the fake engine), the release-notes grammar, the facts and information rows, the
// website link, the screenshot arithmetic and the texts of What's New and the beta note.
// Texts are US English; dates are read in UTC.

#include <QColor>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QSet>
#include <nlohmann/json.hpp>
#include <unicode/timezone.h>

#include "TestSuites.h"
#include "AppFacts.h"
#include "AppPage.h"
#include "AppPageModel.h"
#include "Formatting.h"
#include "L10n.h"
#include "ModelFixture.h"
#include "ReleaseNotes.h"
#include "ScreenshotGeometry.h"
#include "SnapshotFixture.h"

namespace {

// One app "foo" named Foo from JSON members laid over a listed, installable record.
QString pageSnapshot(const QString& members) {
  // `update` replaces whole top-level members: an "installed" in `members` is taken as it stands,
  // and members not named keep the values given here. Text that isn't JSON throws.
  nlohmann::json app = {{"id", "foo"}, {"name", "Foo"}, {"listed", true}, {"installable", true}};
  app.update(nlohmann::json::parse(members.toStdString()));
  // A second app in the middle of its own download, so that progress for an app other than the
  // page's has a record to belong to.
  nlohmann::json other = {{"id", "bar"}, {"name", "Bar"}, {"listed", true},
                          {"activity", {{"kind", "downloading"}, {"received", 1}, {"total", 10}}}};
  return QString::fromStdString(nlohmann::json{{"apps", {app, other}}}.dump());
}

// One app from JSON members over {"id": "foo", "name": "Foo", "category": "writing"}.
pello::AppView appFrom(const QString& members) {
  // Goes through the snapshot parser, so the rules are tested on records as the parser fills them.
  // The record is copied out before the temporary snapshot is gone.
  nlohmann::json app = {{"id", "foo"}, {"name", "Foo"}, {"category", "writing"}};
  app.update(nlohmann::json::parse(members.toStdString()));
  return snapshotFromJSON(nlohmann::json{{"apps", {app}}}.dump()).apps.front();
}

// "P(a b)|I(x)": the blocks in one line.
QString blockLine(const std::vector<ReleaseNotes::Block>& blocks) {
  QStringList parts;
  for (const auto& block : blocks)
    parts << QString(block.kind == ReleaseNotes::Block::Kind::item ? "I(%1)" : "P(%1)")
                 .arg(block.text);
  return parts.join(u'|');
}

}  // namespace

class AppPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    // The locale is set first and the table of texts reset after it, so texts looked up from here
    // on are the US English ones.
    QLocale::setDefault(QLocale("en_US"));
    L10n::resetTableForTesting();
    // ICU takes ownership of the zone, so nothing here deletes it.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
  }
  // Set before every row, because Qt Test drops the patterns when a test function ends. Any Qt
  // warning then fails the row.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void prereleaseChannelFollowsTheOfferThenTheInstalledVersion_data() {
    QTest::addColumn<QString>("available");  // "" for none
    QTest::addColumn<QString>("installed");  // "" for none
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("expected");   // "" for none
    QTest::newRow("a beta offer, whatever is installed") << "beta" << "2.0.0" << "stable" << "beta";
    QTest::newRow("an alpha offer, nothing installed") << "alpha" << "" << "stable" << "alpha";
    // The offer is asked first and its answer is final: the installed beta and the beta channel
    // don't bring the badge back.
    QTest::newRow("a stable offer decides alone") << "stable" << "2.0.0-beta.3" << "beta" << "";
    QTest::newRow("installed pre-release on beta") << "" << "2.0.0-beta.3" << "beta" << "beta";
    // With no offer, a pre-release version counts only while the app follows a pre-release
    // channel. The row above differs in the channel alone.
    QTest::newRow("installed pre-release on stable") << "" << "2.0.0-beta.3" << "stable" << "";
    QTest::newRow("installed release on beta") << "" << "2.0.0" << "beta" << "";
    QTest::newRow("neither offered nor installed") << "" << "" << "beta" << "";
  }
  void prereleaseChannelFollowsTheOfferThenTheInstalledVersion() {
    QFETCH(QString, available);
    QFETCH(QString, installed);
    QFETCH(QString, channel);
    QFETCH(QString, expected);
    nlohmann::json app = {{"id", "foo"}, {"channel", channel.toStdString()}};
    // A member is written only when the row has a value, so "none" reaches the parser as a missing
    // member and not as an empty text.
    if (!available.isEmpty())
      app["available"] = {{"version", "2.1.0"}, {"channel", available.toStdString()}};
    if (!installed.isEmpty()) app["installed"] = {{"version", installed.toStdString()}};
    auto record = snapshotFromJSON(nlohmann::json{{"apps", {app}}}.dump()).apps.front();
    auto result = prereleaseChannel(record);
    QCOMPARE(result ? AppPage::channelKey(*result) : QString(), expected);
  }

  // The threshold itself still counts as not compact: 230 is false and 230.5 is true.
  void compactOnlyPastTheThreshold() {
    QCOMPARE(AppPage::compact(0), false);
    QCOMPARE(AppPage::compact(230), false);
    QCOMPARE(AppPage::compact(230.5), true);
  }

  void theBaseColourIsTheAccentOrTheFallback_data() {
    QTest::addColumn<QString>("accent");
    QTest::addColumn<QColor>("base");
    const QColor fallback = QColor::fromRgbF(0.36f, 0.33f, 0.94f);
    QTest::newRow("a colour") << "#3a6ee8" << QColor("#3a6ee8");
    QTest::newRow("not a colour") << "#zzz" << fallback;
    QTest::newRow("empty") << "" << fallback;
  }
  void theBaseColourIsTheAccentOrTheFallback() {
    QFETCH(QString, accent);
    QFETCH(QColor, base);
    // The order the page tests share: load the snapshot, give the page the model, name the app,
    // then read. The fixture is declared first, so it outlives the page that points into it.
    ModelFixture fixture;
    fixture.load(pageSnapshot(QString(R"({"accent": "%1"})").arg(accent)));
    AppPageModel page;
    page.setModel(fixture.model());
    page.setAppId("foo");
    const QColor shown = page.app().value("base").value<QColor>();
    // The colour may pass through float and integer components on its way, so equality would be
    // too strict. The tolerance of 0.001 is still below one 8-bit step, about 0.0039.
    const bool near = std::abs(shown.redF() - base.redF()) < 1e-3 &&
                      std::abs(shown.greenF() - base.greenF()) < 1e-3 &&
                      std::abs(shown.blueF() - base.blueF()) < 1e-3;
    QVERIFY2(near, qPrintable(shown.name()));
  }

  void theStatusLineShowsABarOnlyForAMeasuredDownload_data() {
    QTest::addColumn<QString>("members");
    QTest::addColumn<qint64>("liveReceived");  // -1: no progress event
    QTest::addColumn<qint64>("liveTotal");
    QTest::addColumn<double>("bar");  // -1: no bar
    QTest::addColumn<QString>("text");
    // Ends in a comma so that each row can add its activity. The braces come from the test
    // function.
    const QString installed = QString(R"("installed": {"version": "1.0", "source": "pello"},)") +
                              R"("available": {"version": "2.0"}, )";
    QTest::newRow("downloading 40 of 100")
        << installed + R"("activity": {"kind": "downloading", "received": 40, "total": 100})"
        << -1LL << 0LL << 0.4 << "Downloading… 40 bytes of 100 bytes";
    // The snapshot says 10 and the event 40. A bar at 0.1 would mean that the older number won.
    QTest::newRow("the live numbers win")
        << installed + R"("activity": {"kind": "downloading", "received": 10, "total": 100})"
        << 40LL << 100LL << 0.4 << "Downloading… 40 bytes of 100 bytes";
    // A total of 0 leaves no fraction to work out, so the bar goes while the text stays and spells
    // the zero as a word.
    QTest::newRow("a total of 0")
        << installed + R"("activity": {"kind": "downloading", "received": 40, "total": 0})"
        << -1LL << 0LL << -1.0 << "Downloading… 40 bytes of zero bytes";
    // An activity without numbers is written as a plain string, where a download is an object.
    QTest::newRow("verifying") << installed + R"("activity": "verifying")" << -1LL << 0LL << -1.0
                               << "Installing…";
    QTest::newRow("idle with an update") << installed + R"("activity": "idle")" << -1LL << 0LL
                                         << -1.0 << "Version 2.0 is available";
  }
  void theStatusLineShowsABarOnlyForAMeasuredDownload() {
    QFETCH(QString, members);
    QFETCH(qint64, liveReceived);
    QFETCH(qint64, liveTotal);
    QFETCH(double, bar);
    QFETCH(QString, text);
    ModelFixture fixture;
    fixture.load(pageSnapshot("{" + members + "}"));
    // Sent before the page exists, so the page has to find the live numbers in the model and can't
    // rely on hearing the signal.
    if (liveReceived >= 0) fixture.progress("foo", double(liveReceived), double(liveTotal));
    AppPageModel page;
    page.setModel(fixture.model());
    page.setAppId("foo");
    const QVariantMap status = page.status();
    QCOMPARE(status.value("bar").toBool(), bar >= 0);
    // The fraction is compared only where a bar is shown; without one it has no expected value.
    if (bar >= 0) QCOMPARE(status.value("fraction").toDouble(), bar);
    QCOMPARE(status.value("text").toString(), text);
  }

  void releaseNotesCutIntoParagraphsAndItems_data() {
    QTest::addColumn<QString>("notes");
    QTest::addColumn<QString>("blocks");
    QTest::newRow("two lines join") << "a\nb" << "P(a b)";
    QTest::newRow("blank line, three bullets, a line")
        << "a\n\n\u2022 x\n- y\nb" << "P(a)|I(x)|I(y)|P(b)";
    // Indentation doesn't continue an item: the line is trimmed and opens a paragraph of its own.
    QTest::newRow("a line after an item starts a paragraph") << "\u2022 x\n  indented"
                                                             << "I(x)|P(indented)";
    QTest::newRow("an indented asterisk") << "\t* x" << "I(x)";
    // One space belongs to the bullet and the second to the text, so the item begins with a space.
    QTest::newRow("only the first space goes") << "\u2022  word" << "I( word)";
    // Trimming takes the trailing space, which leaves a bullet with no space after it. Without
    // that space it isn't an item, and the sign itself becomes the paragraph.
    QTest::newRow("a bullet alone") << "\u2022 " << "P(\u2022)";
    QTest::newRow("a tab after the bullet") << "-\tx" << "P(-\tx)";
    // The first asterisk is followed by another and not by a space, so the line is plain text, and
    // the emphasis signs are kept as they are.
    QTest::newRow("emphasis") << "**x**" << "P(**x**)";
    QTest::newRow("a numbered line") << "1. x" << "P(1. x)";
    // The combining accent joins the hyphen into one character, which is no bullet sign.
    QTest::newRow("an accented hyphen is no bullet") << "-\u0301 x" << "P(-\u0301 x)";
    // A no-break space in front and an ideographic space behind: trimming covers Unicode's space
    // separators, not just ASCII blanks.
    QTest::newRow("space separators trim") << "\u00A0a\u3000" << "P(a)";
    QTest::newRow("blank lines only") << " \n\t\n" << "";
    // A carriage return with its line feed isn't taken as a line end. Both lines stay in one item,
    // with the second bullet inside its text.
    QTest::newRow("CRLF never cuts") << "\u2022 a\r\n\u2022 b" << "I(a\r\n\u2022 b)";
  }
  void releaseNotesCutIntoParagraphsAndItems() {
    QFETCH(QString, notes);
    QFETCH(QString, blocks);
    QCOMPARE(blockLine(ReleaseNotes::blocks(notes)), blocks);
  }

  void blocksCompareAndHashOnKindAndText() {
    using Block = ReleaseNotes::Block;
    const Block paragraph{Block::Kind::paragraph, "x"}, item{Block::Kind::item, "x"};
    QVERIFY(paragraph == (Block{Block::Kind::paragraph, "x"}));
    QVERIFY(!(paragraph == item));
    // The third block equals the first, so the set keeps two. That holds only if equal blocks hash
    // alike and the kind takes part in the comparison.
    QSet<Block> set{paragraph, item, Block{Block::Kind::paragraph, "x"}};
    QCOMPARE(set.size(), 2);
  }

  void factsAndInformationFollowWhatIsKnown_data() {
    QTest::addColumn<QString>("members");
    QTest::addColumn<QString>("facts");
    QTest::addColumn<QString>("information");
    const QString installed = R"("installed": {"version": "1.4.2", "path": "/home/al/Apps/Foo"},)";
    // The version is the installed 1.4.2 and not the offered 1.5.0, while the size comes from the
    // offer. Sizes use decimal units: 31457280 bytes are 31.46 million, shown as 31.5 MB.
    QTest::newRow("installed with an update of known size")
        << installed + R"("available": {"version": "1.5.0", "size": 31457280},
                          "automaticUpdates": false, "website": "https://foo.example/x")"
        << "Category=Writing|Version=1.4.2|Size=31.5 MB|Developer=Zembrot"
        << "Developer=Zembrot|Category=Writing|Version=1.4.2|Size=31.5 MB|Channel=Stable|"
           "Updates=When you choose|Location=~/Apps/Foo|Website=foo.example|"
           "Privacy=No tracking or analytics";
    // A size of 0 means unknown and drops the row. Channel, updates and location are left out too,
    // but the website row stays with an empty value.
    QTest::newRow("not installed, size unknown, stable")
        << R"("available": {"version": "1.5.0", "size": 0})"
        << "Category=Writing|Version=1.5.0|Developer=Zembrot"
        << "Developer=Zembrot|Category=Writing|Version=1.5.0|Website=|"
           "Privacy=No tracking or analytics";
    // The channel row appears without an installed copy once the channel isn't stable.
    QTest::newRow("the same on beta")
        << R"("available": {"version": "1.5.0", "size": 0}, "channel": "beta")"
        << "Category=Writing|Version=1.5.0|Developer=Zembrot"
        << "Developer=Zembrot|Category=Writing|Version=1.5.0|Channel=Beta|Website=|"
           "Privacy=No tracking or analytics";
    // The last source for a version, used when the app is neither installed nor offered.
    QTest::newRow("only a latest version") << R"("latestVersion": "2.0")"
                                           << "Category=Writing|Version=2.0|Developer=Zembrot"
                                           << "Developer=Zembrot|Category=Writing|Version=2.0|"
                                              "Website=|Privacy=No tracking or analytics";
    // Replaces the category that `appFrom` sets. One the application doesn't know is shown as the
    // general "Apps".
    QTest::newRow("no version at all") << R"("category": "knitting")"
                                       << "Category=Apps|Developer=Zembrot"
                                       << "Developer=Zembrot|Category=Apps|Website=|"
                                          "Privacy=No tracking or analytics";
  }
  void factsAndInformationFollowWhatIsKnown() {
    QFETCH(QString, members);
    QFETCH(QString, facts);
    QFETCH(QString, information);
    const pello::AppView app = appFrom("{" + members + "}");
    QStringList shownFacts, rows;
    for (const auto& fact : AppFacts::facts(app)) shownFacts << fact.title + "=" + fact.value;
    // The home folder is passed in, so the shortened location doesn't depend on who runs the test.
    for (const auto& row : AppFacts::informationRows(app, "/home/al"))
      rows << row.label + "=" + row.value;
    QCOMPARE(shownFacts.join(u'|'), facts);
    QCOMPARE(rows.join(u'|'), information);
  }

  void theHomeFolderShortensOnlyAtAFolderBoundary_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("shown");
    QTest::newRow("inside") << "/home/al/Apps/x" << "~/Apps/x";
    QTest::newRow("the home itself") << "/home/al" << "~";
    // The path begins with the characters of "/home/al", but the next one is "i" and not a slash,
    // so it is another user's folder and stays whole.
    QTest::newRow("a neighbour sharing the prefix") << "/home/alice/x" << "/home/alice/x";
    QTest::newRow("elsewhere") << "/opt/x" << "/opt/x";
  }
  void theHomeFolderShortensOnlyAtAFolderBoundary() {
    QFETCH(QString, path);
    QFETCH(QString, shown);
    QCOMPARE(AppFacts::abbreviateHome(path, "/home/al"), shown);
  }

  void theWebsiteLinkIsNamedByItsAsciiHost_data() {
    QTest::addColumn<QString>("website");
    QTest::addColumn<bool>("linked");
    QTest::addColumn<QString>("title");
    // The title is the host in its ASCII form, without the path or the query.
    QTest::newRow("an international host") << "https://ex\u00E4mple.com/a?b" << true
                                           << "xn--exmple-cua.com";
    QTest::newRow("http, capitals") << "HTTP://Example.COM" << true << "example.com";
    // Only what opening it opens is a link.
    QTest::newRow("no scheme, no host") << "example.com" << false << "";
    QTest::newRow("a file") << "file:///etc/passwd" << false << "";
    QTest::newRow("a script") << "javascript:alert(1)" << false << "";
    QTest::newRow("a custom handler") << "zembrot-pello:/oauth/callback" << false << "";
    // An accepted scheme isn't enough by itself: three slashes leave the host empty.
    QTest::newRow("https without a host") << "https:///x" << false << "";
    QTest::newRow("empty") << "" << false << "";
    QTest::newRow("not an address") << "http://exa mple.com" << false << "";
  }
  void theWebsiteLinkIsNamedByItsAsciiHost() {
    QFETCH(QString, website);
    QFETCH(bool, linked);
    QFETCH(QString, title);
    const auto link = AppFacts::websiteLink(website);
    QCOMPARE(link.has_value(), linked);
    // A refused address has no title, so the comparison is made only where there is a link to
    // read.
    if (link) QCOMPARE(link->title, title);
  }

  void theScreenshotArithmetic() {
    // Thumbnails 340 tall; a missing size reads as 1.
    QCOMPARE(ScreenshotGeometry::thumbnailWidth(1280, 800, 340), 544L);
    // The width follows the picture's shape and is rounded: 340 × 1179 / 2556 is 156.8, so 157.
    // With both sizes missing the shape is 1 to 1 and the width equals the height.
    QCOMPARE(ScreenshotGeometry::thumbnailWidth(1179, 2556, 340), 157L);
    QCOMPARE(ScreenshotGeometry::thumbnailWidth(0, 0, 340), 340L);

    // The strip's arrows over three screenshots.
    struct Arrow {
      std::optional<int> current;
      int step;
      int target;
      bool enabled;
    };
    // With no current screenshot the arrows count from index 0, so back is disabled and forward
    // leads to 1. At the last of three, index 2, forward keeps its target at 2 and is disabled.
    for (const Arrow& c : {Arrow{std::nullopt, -1, 0, false}, Arrow{std::nullopt, 1, 1, true},
                           Arrow{2, 1, 2, false}, Arrow{2, -1, 1, true}, Arrow{0, 1, 1, true}}) {
      const auto arrow = ScreenshotGeometry::arrow(c.current, c.step, 3);
      QCOMPARE(arrow.target, c.target);
      QCOMPARE(arrow.enabled, c.enabled);
    }

    // The viewer's frame.
    struct Frame {
      double width, height;
      std::uint32_t pictureWidth, pictureHeight;
      double frameWidth, frameHeight;
    };
    // In this window the frame is at most 900 wide and 580 high. The 2560 × 1600 picture meets the
    // width first, giving 900 / 1.6 = 562.5; the tall one meets the height. A missing size is
    // drawn square, and a window too small for a frame gives 0 by 0, not a negative size.
    for (const Frame& c : {Frame{1060, 720, 2560, 1600, 900, 562.5},
                           Frame{1060, 720, 1179, 2556, 580.0 * 1179 / 2556, 580},
                           Frame{1060, 720, 0, 0, 580, 580}, Frame{100, 100, 2560, 1600, 0, 0},
                           Frame{1060, 140, 2560, 1600, 0, 0}}) {
      const QSizeF frame = ScreenshotGeometry::viewerFrame(c.width, c.height, c.pictureWidth,
                                                           c.pictureHeight);
      QCOMPARE(frame.width(), c.frameWidth);
      QCOMPARE(frame.height(), c.frameHeight);
    }
    // Ties the formula in the table to a plain number: 580 × 1179 / 2556 is about 267.53.
    QVERIFY(std::abs(580.0 * 1179 / 2556 - 267.5) < 0.1);

    // The viewer's index stays within the list.
    QCOMPARE(ScreenshotGeometry::viewerIndex(4, 2), 1);
    QCOMPARE(ScreenshotGeometry::viewerIndex(-3, 2), 0);
    // Other indexes are held between 0 and the last, but an empty list has no valid index, and -1
    // says so.
    QCOMPARE(ScreenshotGeometry::viewerIndex(0, 0), -1);
  }

  void whatsNewAndTheBetaNoteTexts() {
    // The moment is noon in UTC, so the day depends on the zone set in `initTestCase`: thirteen
    // hours further east it would already be December 17.
    QCOMPARE(Formatting::longDate(1797422400), QString("December 16, 2026"));
    ModelFixture fixture;
    fixture.load(QString::fromStdString(nlohmann::json{
        {"apps",
         {{{"id", "notes"}, {"name", "Notes"}, {"listed", true},
           {"available",
            {{"version", "1.5.0"}, {"channel", "beta"}, {"releasedAt", 1797422400},
             {"notes", "a\n\u2022 b"}}}}}}}.dump()));
    AppPageModel page;
    page.setModel(fixture.model());
    page.setAppId("notes");
    const QVariantMap whatsNew = page.whatsNew();
    QCOMPARE(whatsNew.value("versionLine").toString(),
             QString("Version 1.5.0 \u00B7 December 16, 2026"));
    QCOMPARE(whatsNew.value("channel").toString(), QString("beta"));
    // The notes are one plain line and one bullet, which makes a paragraph and an item.
    QCOMPARE(whatsNew.value("blocks").toList().size(), 2);
    const QVariantMap note = page.betaNote();
    // The app isn't installed, so the note follows from the offer's beta channel alone.
    QVERIFY(note.value("shown").toBool());
    QCOMPARE(note.value("title").toString(), QString("Public beta"));
    QVERIFY(note.value("detail").toString().startsWith("Notes is still being made"));
  }

  void anotherAppsProgressLeavesThePageAlone() {
    ModelFixture fixture;
    fixture.load(pageSnapshot(
        R"({"installed": {"version": "1.0", "source": "pello", "managed": true},
            "available": {"version": "2.0"},
            "activity": {"kind": "downloading", "received": 1, "total": 100}})"));
    AppPageModel page;
    page.setModel(fixture.model());
    page.setAppId("foo");
    // The spies are attached after the page has its model and app, so the signals of the set-up
    // aren't counted.
    QSignalSpy app(&page, &AppPageModel::appChanged), status(&page, &AppPageModel::statusChanged),
        callout(&page, &AppPageModel::calloutChanged), facts(&page, &AppPageModel::factsChanged),
        whatsNew(&page, &AppPageModel::whatsNewChanged);
    fixture.progress("bar", 5, 10);
    // Counts can't be negative, so a sum of 0 means that none of the three signals was sent.
    QCOMPARE(app.count() + status.count() + callout.count(), 0);
    fixture.progress("foo", 50, 100);
    // One event gives exactly one signal each for the app and the status. The callout, facts and
    // What's New don't depend on the numbers, so their bindings aren't made to read again.
    QCOMPARE(app.count(), 1);
    QCOMPARE(status.count(), 1);
    QCOMPARE(callout.count() + facts.count() + whatsNew.count(), 0);
    QCOMPARE(page.status().value("fraction").toDouble(), 0.5);
  }
};

PELLO_TEST_GUILESS_MAIN(AppPageTest)
#include "app_page_test.moc"
