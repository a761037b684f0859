// The interface state's list rules and the navigation values.

#include <QRegularExpression>
#include <QTest>

#include "TestSuites.h"
#include "InterfaceState.h"
#include "Navigation.h"

// Checks how the interface state keeps its list of recent updates, and how the navigation values
// convert from text, compare and hash. rules_data() names one rule per row and rules() runs the
// branch for that name; a name without a branch fails, so a new row needs both. The times derive
// from one fixed moment, which keeps the age limits exact to the second.
class ValuesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Any warning from Qt fails the test.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void rules_data() {
    QTest::addColumn<QString>("rule");
    // Each row names one rule checked in rules(): the fault it guards against is in the name.
    QTest::newRow("an entry exactly 14 days old stays, one a second older goes") << "prune";
    QTest::newRow("the same product and target twice leave one entry, first") << "record-same";
    QTest::newRow("another target version of the same product adds an entry") << "record-other";
    QTest::newRow("raw values match exactly, in case too") << "raw";
    QTest::newRow("routes compare and hash by id; progress by both counts") << "equality";
  }

  void rules() {
    QFETCH(QString, rule);
    const double now = 1'718'000'000;
    auto update = [](std::string productId, std::string to, double at) {
      return RecentUpdate{productId, "Name of " + productId, "1.0", to, at};
    };
    if (rule == "prune") {
      InterfaceState state;
      // The entry to be dropped stands between the two that stay, so the checks by index also show
      // that pruning closes the gap and keeps the order.
      state.recentUpdates = {update("kept", "2.0", now - 1'209'600),
                             update("dropped", "2.0", now - 1'209'601),
                             update("fresh", "2.0", now)};
      state.pruneRecent(now);
      QCOMPARE(state.recentUpdates.size(), 2u);
      QCOMPARE(state.recentUpdates[0].productId, "kept");
      QCOMPARE(state.recentUpdates[1].productId, "fresh");
    } else if (rule == "record-same") {
      InterfaceState state;
      state.recordUpdate(update("p", "2.0", now - 10));
      state.recordUpdate(update("q", "1.5", now - 5));
      state.recordUpdate(update("p", "2.0", now));
      QCOMPARE(state.recentUpdates.size(), 2u);
      QCOMPARE(state.recentUpdates[0], update("p", "2.0", now));
      QCOMPARE(state.recentUpdates[1].productId, "q");
      QCOMPARE(state.recentUpdates[0].id(), "p@2.0");
    } else if (rule == "record-other") {
      InterfaceState state;
      state.recordUpdate(update("p", "2.0", now - 10));
      state.recordUpdate(update("p", "2.1", now));
      QCOMPARE(state.recentUpdates.size(), 2u);
      QCOMPARE(state.recentUpdates[0].to, "2.1");
    } else if (rule == "raw") {
      QCOMPARE(fromRaw<SidebarSection>("discover"), std::optional(SidebarSection::discover));
      QCOMPARE(fromRaw<SidebarSection>("Discover"), std::nullopt);
      QCOMPARE(fromRaw<SidebarSection>("discover "), std::nullopt);
      QCOMPARE(fromRaw<OnboardingStep>("done"), std::optional(OnboardingStep::done));
      QCOMPARE(fromRaw<OnboardingStep>("Done"), std::nullopt);
      // This list is written out by hand, so a new step must be added here to be covered; the
      // sections below come from allSidebarSections.
      for (auto step : {OnboardingStep::welcome, OnboardingStep::move, OnboardingStep::updates,
                        OnboardingStep::notifications, OnboardingStep::account,
                        OnboardingStep::done})
        QCOMPARE(fromRaw<OnboardingStep>(rawValue(step)), std::optional(step));
      for (auto section : allSidebarSections)
        QCOMPARE(fromRaw<SidebarSection>(rawValue(section)), std::optional(section));
    } else if (rule == "equality") {
      QVERIFY((AppRoute{"p"} == AppRoute{"p"}));
      // Equal routes must hash alike, or a hashed container would miss a route it holds.
      QCOMPARE(std::hash<AppRoute>()(AppRoute{"p"}), std::hash<AppRoute>()(AppRoute{"p"}));
      // The first counts agree, so only a comparison that also reads the second tells these apart.
      QVERIFY(!(DownloadProgress({1, 2}) == DownloadProgress({1, 3})));
      // The outer parentheses are needed: braces do not stop the macro from splitting its argument
      // at the commas.
      QVERIFY((DownloadProgress{1, 2} == DownloadProgress{1, 2}));
    } else {
      QFAIL("unknown rule");
    }
  }
};

PELLO_TEST_GUILESS_MAIN(ValuesTest)
#include "values_test.moc"
