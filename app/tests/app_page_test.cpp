// The app page's rules: the pre-release channel, when the page turns compact, the page's
// colour, and the hero's status line from the engine's record and the live numbers, read
// through the page's model over the central model and the fake engine.

#include <QColor>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <nlohmann/json.hpp>

#include "TestSuites.h"
#include "AppPage.h"
#include "AppPageModel.h"
#include "L10n.h"
#include "ModelFixture.h"
#include "SnapshotFixture.h"

namespace {

// One app "foo" named Foo from JSON members laid over a listed, installable record.
QString fooSnapshot(const QString& members) {
  nlohmann::json app = {{"id", "foo"}, {"name", "Foo"}, {"listed", true}, {"installable", true}};
  app.update(nlohmann::json::parse(members.toStdString()));
  nlohmann::json other = {{"id", "bar"}, {"name", "Bar"}, {"listed", true},
                          {"activity", {{"kind", "downloading"}, {"received", 1}, {"total", 10}}}};
  return QString::fromStdString(nlohmann::json{{"apps", {app, other}}}.dump());
}

}  // namespace

class AppPageTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QLocale::setDefault(QLocale("en_US"));
    L10n::resetTableForTesting();
  }
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void prereleaseChannelFollowsTheOfferThenTheInstalledVersion_data() {
    QTest::addColumn<QString>("available");  // "" for none
    QTest::addColumn<QString>("installed");  // "" for none
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("expected");   // "" for none
    QTest::newRow("a beta offer, whatever is installed") << "beta" << "2.0.0" << "stable" << "beta";
    QTest::newRow("an alpha offer, nothing installed") << "alpha" << "" << "stable" << "alpha";
    QTest::newRow("a stable offer decides alone") << "stable" << "2.0.0-beta.3" << "beta" << "";
    QTest::newRow("installed pre-release on beta") << "" << "2.0.0-beta.3" << "beta" << "beta";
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
    if (!available.isEmpty())
      app["available"] = {{"version", "2.1.0"}, {"channel", available.toStdString()}};
    if (!installed.isEmpty()) app["installed"] = {{"version", installed.toStdString()}};
    auto record = snapshotFromJSON(nlohmann::json{{"apps", {app}}}.dump()).apps.front();
    auto result = prereleaseChannel(record);
    QCOMPARE(result ? AppPage::channelKey(*result) : QString(), expected);
  }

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
    ModelFixture fixture;
    fixture.load(fooSnapshot(QString(R"({"accent": "%1"})").arg(accent)));
    AppPageModel page;
    page.setModel(fixture.model());
    page.setAppId("foo");
    const QColor shown = page.app().value("base").value<QColor>();
    QVERIFY2(std::abs(shown.redF() - base.redF()) < 1e-3 && std::abs(shown.greenF() - base.greenF()) < 1e-3 &&
                 std::abs(shown.blueF() - base.blueF()) < 1e-3,
             qPrintable(shown.name()));
  }

  void theStatusLineShowsABarOnlyForAMeasuredDownload_data() {
    QTest::addColumn<QString>("members");
    QTest::addColumn<qint64>("liveReceived");  // -1: no progress event
    QTest::addColumn<qint64>("liveTotal");
    QTest::addColumn<double>("bar");  // -1: no bar
    QTest::addColumn<QString>("text");
    const QString installed = R"("installed": {"version": "1.0", "source": "pello", "managed": true},
                                 "available": {"version": "2.0"}, )";
    QTest::newRow("downloading 40 of 100")
        << installed + R"("activity": {"kind": "downloading", "received": 40, "total": 100})" << -1LL
        << 0LL << 0.4 << "Downloading… 40 bytes of 100 bytes";
    QTest::newRow("the live numbers win")
        << installed + R"("activity": {"kind": "downloading", "received": 10, "total": 100})" << 40LL
        << 100LL << 0.4 << "Downloading… 40 bytes of 100 bytes";
    QTest::newRow("a total of 0")
        << installed + R"("activity": {"kind": "downloading", "received": 40, "total": 0})" << -1LL
        << 0LL << -1.0 << "Downloading… 40 bytes of zero bytes";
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
    fixture.load(fooSnapshot("{" + members + "}"));
    if (liveReceived >= 0) fixture.progress("foo", double(liveReceived), double(liveTotal));
    AppPageModel page;
    page.setModel(fixture.model());
    page.setAppId("foo");
    const QVariantMap status = page.status();
    QCOMPARE(status.value("bar").toBool(), bar >= 0);
    if (bar >= 0) QCOMPARE(status.value("fraction").toDouble(), bar);
    QCOMPARE(status.value("text").toString(), text);
  }

  void anotherAppsProgressLeavesThePageAlone() {
    ModelFixture fixture;
    fixture.load(fooSnapshot(
        R"({"installed": {"version": "1.0", "source": "pello", "managed": true},
            "available": {"version": "2.0"},
            "activity": {"kind": "downloading", "received": 1, "total": 100}})"));
    AppPageModel page;
    page.setModel(fixture.model());
    page.setAppId("foo");
    QSignalSpy app(&page, &AppPageModel::appChanged), status(&page, &AppPageModel::statusChanged),
        callout(&page, &AppPageModel::calloutChanged);
    fixture.progress("bar", 5, 10);
    QCOMPARE(app.count() + status.count() + callout.count(), 0);
    fixture.progress("foo", 50, 100);
    QCOMPARE(app.count(), 1);
    QCOMPARE(status.count(), 1);
    QCOMPARE(callout.count(), 0);
  }
};

PELLO_TEST_GUILESS_MAIN(AppPageTest)
#include "app_page_test.moc"
