// The first run's pictures and checklist as values: the sample notice of the notifications
// step, the account fan, the confetti and the bell; the move picture's glide loop on a clock
// the test moves; and the done step's rows from the flow and the snapshot.

#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "DoneChecklistRules.h"
#include "FakeScheduler.h"
#include "GlideLoop.h"
#include "L10n.h"
#include "ModelFixture.h"
#include "Onboarding.h"
#include "OnboardingScreen.h"
#include "PictureRules.h"
#include "RecordingHost.h"
#include "SnapshotFixture.h"
#include "TestSuites.h"

using namespace std::chrono_literals;

namespace onboarding_pictures_suite {

using State = LaunchAtLogin::State;
using Permission = NotificationPermission;
using Item = DoneChecklistItem;

// The tolerance is absolute and per axis, so a coordinate that should be 0 but comes out of a sine
// or cosine as something like 1e-17 still matches.
bool near(QPointF a, QPointF b) {
  return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
}

// The glide's changes, each with the fake clock's time in milliseconds.
struct GlideRecord {
  QList<QPair<qint64, bool>> changes;
  // The lambda keeps this record, the loop and the clock by address, so none of them may move or
  // go away while the loop can still emit. The loop is the connection's context, which ends the
  // connection with it. The call is direct, so the time read is the very moment of the change.
  void watch(GlideLoop& loop, const FakeScheduler& clock) {
    QObject::connect(&loop, &GlideLoop::glideChanged, &loop, [this, &loop, &clock] {
      changes.append({clock.now().count(), loop.glide()});
    });
  }
};

// Most tests here walk a table of cases and hand the row's name to QVERIFY2, so that a failure
// says which row broke. The rules are called as plain functions; the glide loop, the checklist and
// the screen run on fakes for the host, the permissions and the clock.
class OnboardingPicturesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Any warning fails the running test. Qt Test forgets these patterns after each test function,
  // so they are set again before each one.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }
  // The default locale and the text table belong to the whole process. They are put back here and
  // not at the end of the test that changes them, because a failed check returns from that test at
  // once.
  void cleanup() {
    QLocale::setDefault(QLocale::c());
    L10n::resetTableForTesting();
  }

  void theSampleNoticeIsTheRealOneAboutTheFirstApp() {
    struct Case {
      const char* name;
      std::optional<QString> app;
      std::optional<QString> version;
      bool everything;
      bool mark;
      QString title;
      QString body;
    };
    const QStringList others{"Beta", "Gamma"};
    // With everything on, the title is the application's name and the body lists the app followed
    // by the others; the version plays no part. Otherwise the title names the one app, and an
    // unknown version reads as "2.0".
    for (const Case& c : {
             Case{"everything", "Alpha", "2.0.0", true, true, "Zembrot",
                  "Zembrot updated Alpha, Beta, and Gamma."},
             Case{"what needs the user", "Alpha", "2.0.0", false, false, "Alpha 2.0.0 is ready",
                  "Restart Alpha to finish updating."},
             Case{"no version known", "Alpha", std::nullopt, false, false, "Alpha 2.0 is ready",
                  "Restart Alpha to finish updating."},
             Case{"tags in a name stay text", "<b>Alpha</b>", "2.0.0", false, false,
                  "<b>Alpha</b> 2.0.0 is ready", "Restart <b>Alpha</b> to finish updating."},
         }) {
      const auto banner = PictureRules::banner(c.app, c.version, others, c.everything);
      QVERIFY2(banner.showsMark == c.mark, c.name);
      QCOMPARE(banner.title, c.title);
      QCOMPARE(banner.body, c.body);
    }
    // No listed app: the application speaks of itself.
    QCOMPARE(PictureRules::banner(std::nullopt, std::nullopt, {}, true).body,
             QString("Zembrot updated Zembrot."));
    // With no app to name, the application's own name and "2.0" step in, and the mark shows even
    // though only what needs the user is wanted.
    const auto restart = PictureRules::banner(std::nullopt, std::nullopt, {}, false);
    QVERIFY(restart.showsMark);
    QCOMPARE(restart.title, QString("Zembrot 2.0 is ready"));

    // The names are joined as the texts' language joins a list.
    QLocale::setDefault(QLocale("de_DE"));
    // The table names German as its language and is otherwise empty, so the check looks at the end
    // of the sentence only: the list takes "und", and no comma before it, unlike the English
    // "Beta, and Gamma".
    L10n::useTableForTesting(L10n::Table{"de", {}, {}});
    QVERIFY(PictureRules::banner("Alpha", "2.0.0", others, true)
                .body.endsWith("Alpha, Beta und Gamma."));
  }

  void theAccountFanTheConfettiAndTheBellSitWhereTheyShould() {
    // Five places lie 78 apart around the middle one, and each place away from it lowers the
    // picture by 14: place 0 is two away, so x is -2 * 78 = -156 and y is 50 + 2 * 14 = 78.
    // Closed, all five gather at (0, 60).
    const double xs[] = {-156, -78, 0, 78, 156}, ys[] = {78, 64, 50, 64, 78};
    for (int i = 0; i < 5; ++i) {
      const auto place = PictureRules::fan(i, 5, true);
      QVERIFY2(near(place.offset, {xs[i], ys[i]}), qPrintable(QString::number(i)));
      QCOMPARE(place.rotation, -18.0 + 9 * i);
      QVERIFY(near(PictureRules::fan(i, 5, false).offset, {0, 60}));
    }
    // The fan opens from the middle outwards: the middle place waits 0.2 and the outermost, two
    // places away, 0.36.
    QCOMPARE(PictureRules::fan(0, 5, true).delay, 0.36);
    QCOMPARE(PictureRules::fan(2, 5, true).delay, 0.2);
    // A lone app is its own middle, so it sits at the top of the arc without any tilt.
    QVERIFY(near(PictureRules::fan(0, 1, true).offset, {0, 50}));
    QCOMPARE(PictureRules::fan(0, 1, true).rotation, 0.0);

    // Pieces 0, 3, 6 and 9 are a quarter turn apart, so k / 3 picks the expected point. The
    // ellipse is 150 wide and 110 high from its centre, and y grows downwards, which puts piece 3
    // below the centre. Among these four the odd ones, 3 and 9, carry the accent.
    const QPointF at[] = {{150, 0}, {0, 110}, {-150, 0}, {0, -110}};
    for (int k : {0, 3, 6, 9}) {
      const auto piece = PictureRules::confetti(k, true);
      QVERIFY2(std::abs(piece.offset.x() - at[k / 3].x()) < 1e-9 &&
                   std::abs(piece.offset.y() - at[k / 3].y()) < 1e-9,
               qPrintable(QString::number(k)));
      QCOMPARE(piece.accent, k % 2 == 1);
    }
    QCOMPARE(PictureRules::confetti(4, false).offset, QPointF(0, 0));
    QCOMPARE(PictureRules::bellCentre({460, 210}), QPointF(230, 160));
  }

  void thePicturesTakeTheListedAppsOnly() {
    // The unlisted app stands between two listed ones, so a picture that took apps by position
    // alone would show it. Delta is the fourth listed app: the notice stops at three names, Alpha
    // and two others, while the fan still takes it.
    HeldSignInModel rig(snapshotFromJSON(R"({"apps": [
        {"id": "a", "name": "Alpha", "listed": true, "latestVersion": "2.0.0"},
        {"id": "x", "name": "Hidden", "listed": false},
        {"id": "b", "name": "Beta", "listed": true},
        {"id": "c", "name": "Gamma", "listed": true},
        {"id": "d", "name": "Delta", "listed": true}]})"),
                        InterfaceState{}, QUrl("https://accounts.example"));
    OnboardingScreen screen;
    screen.setModel(rig.model.get());
    QCOMPARE(screen.notificationApp().value("name").toString(), QString("Alpha"));
    QCOMPARE(screen.notificationOthers(), (QStringList{"Beta", "Gamma"}));
    QStringList fan;
    for (const QVariant& app : screen.accountApps()) fan << app.toMap().value("id").toString();
    QCOMPARE(fan, (QStringList{"a", "b", "c", "d"}));
  }

  void theMarkGlidesEvery2_9sAtRestAndStartsAfreshWhenAMoveBegins() {
    struct Case {
      const char* name;
      bool animates;
      std::optional<std::chrono::milliseconds> moveAt;
      QList<QPair<qint64, bool>> changes;
    };
    for (const Case& c : {
             // At rest the loop waits 1800 ms and glides for 1100 ms, so the second glide starts
             // at 1800 + 2900 = 4700.
             Case{"at rest", true, std::nullopt,
                  {{1800, true}, {2900, false}, {4700, true}, {5800, false}}},
             Case{"a move begins at 1.0 s", true, 1000ms,
                  {{1000, true}, {1000, false}, {1200, true}, {2300, false}, {2500, true}}},
             Case{"animations off: no glide", false, 1000ms, {}},
         }) {
      auto scheduler = std::make_shared<FakeScheduler>();
      RecordingHost host;
      // The loop is handed no clock of its own; the fake one reaches it through the flow. The flow
      // is declared before the loop and so outlives it.
      Onboarding flow(std::make_shared<PreviewPermissions>(), OnboardingStep::move, &host,
                      scheduler);
      GlideLoop loop;
      loop.setOnboarding(&flow);
      loop.setAnimates(c.animates);
      GlideRecord record;
      record.watch(loop, *scheduler);
      loop.start();
      if (c.moveAt) {
        scheduler->advance(*c.moveAt);
        loop.setMoving(true);
      }
      // The clock goes to 6000 ms in total, whether or not the row has already used up its first
      // second.
      scheduler->advance(6000ms - scheduler->now());
      // Only the beginning is compared, because the moving row goes on gliding past the five
      // changes it lists.
      QVERIFY2(record.changes.mid(0, c.changes.size()) == c.changes, c.name);
      // An empty expected list matches the beginning of any record, so the row without animations
      // needs this check of its own. It also makes sure that no timer is left waiting.
      if (!c.animates) QVERIFY2(record.changes.isEmpty() && scheduler->pending() == 0, c.name);
    }
  }

  void theChecklistSaysWhatTheFirstRunSetUp() {
    struct Case {
      const char* name;
      AppLocation location;
      std::optional<bool> menuBar;  // none: the host is gone
      State loginItem;
      Permission notifications;
      bool notifiesEverything;
      const char* account;
      std::vector<Item> rows;
    };
    const Item menuBar{"menubar.rectangle", "In the menu bar", true};
    const Item hidden{"moon.fill", "Out of sight, working in the background", true};
    const Item applications{"folder.fill", "In Applications", true};
    const Item login{"power", "Opens at login", true}, noLogin{"power", "Doesn't open at login", false};
    const Item notifications{"bell.fill", "Notifications on", true};
    const Item needed{"bell.fill", "Notifications for what needs you", true};
    const Item noNotifications{"bell.fill", "Notifications off", false};
    const Item signedOut{"person.crop.circle", "Not signed in", false};
    // Rows keep one order: Applications, menu bar, login, notifications, account. The first
    // appears only for a copy in Applications, so a development copy has none. A login item
    // waiting for approval counts as opening at login, an unavailable one does not, and
    // notifications never asked for read as off.
    for (const Case& c : {
             Case{"from elsewhere, all on, signed out", AppLocation::elsewhere, true, State::on,
                  Permission::allowed, true, nullptr,
                  {menuBar, login, notifications, signedOut}},
             Case{"from Applications, out of sight", AppLocation::applications, false,
                  State::off, Permission::denied, true, nullptr,
                  {applications, hidden, noLogin, noNotifications, signedOut}},
             Case{"waiting for approval opens at login; only what needs the user",
                  AppLocation::development, true, State::needsApproval, Permission::allowed,
                  false, nullptr, {menuBar, login, needed, signedOut}},
             Case{"unavailable and not determined", AppLocation::elsewhere, true,
                  State::unavailable, Permission::notDetermined, false, nullptr,
                  {menuBar, noLogin, noNotifications, signedOut}},
             Case{"no host: the defaults", AppLocation::elsewhere, std::nullopt, State::on,
                  Permission::allowed, false, nullptr,
                  {menuBar, login, notifications, signedOut}},
             Case{"signed in, a name that looks like a placeholder", AppLocation::elsewhere,
                  true, State::on, Permission::allowed, true, "%2$@",
                  {menuBar, login, notifications,
                   {"person.crop.circle.fill", "Signed in as %2$@", true}}},
         }) {
      auto permissions = std::make_shared<PreviewPermissions>();
      permissions->location_ = c.location;
      permissions->loginItem_ = c.loginItem;
      permissions->notifications = c.notifications;
      auto host = std::make_unique<RecordingHost>();
      host->menuBar = c.menuBar.value_or(true);
      host->notifies = c.notifiesEverything;
      Onboarding flow(permissions, OnboardingStep::done, host.get());
      // The host goes only after the flow was built with it, so the flow has to notice the loss.
      // The row then expects the menu bar and all notifications, though its notifiesEverything is
      // false: the host's answers no longer count.
      if (!c.menuBar) host.reset();
      // A new flow has not read the notification permission yet. Without this call it would still
      // be "not determined", and the rows with notifications on would fail.
      flow.refresh();
      pello::Snapshot snapshot;
      // The name looks like a format argument, so it would be changed or lost if the finished text
      // were filled in a second time.
      if (c.account) snapshot.account = pello::AccountView{{"id", c.account, "", false}};
      QVERIFY2(checklist(flow, snapshot) == c.rows, c.name);
    }

    // A row is the whole item: equal items hash alike, and any field tells two apart.
    const Item a{"power", "Opens at login", true};
    QCOMPARE(qHash(a), qHash(Item{"power", "Opens at login", true}));
    QVERIFY(!(a == Item{"power", "Opens at login", false}));
    QVERIFY(!(a == Item{"bell", "Opens at login", true}));
  }

  void theChecklistKeepsEveryRowThatStays() {
    DoneChecklistModel model;
    const Item one{"a", "1", true}, two{"b", "2", true}, three{"c", "3", false},
        threeOn{"c", "3", true};
    // The first fill comes before the spies, so their counts cover later changes only. They are
    // never cleared and add up through the test.
    model.setItems({one, two, three});
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setItems({one, two, three});
    QCOMPARE(removed.count() + inserted.count(), 0);
    // The last row changes: it alone is replaced, in its place.
    model.setItems({one, two, threeOn});
    // The signals carry the parent, the first row and the last row, so argument 1 is where the
    // change starts. An item that differs only in its flag is another item: row 2 is taken out and
    // put in again.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).toInt(), 2);
    QCOMPARE(inserted.first().at(1).toInt(), 2);
    QCOMPARE(model.items(), (std::vector<Item>{one, two, threeOn}));
    // A row coming in at the front leaves the others be.
    model.setItems({three, one, two, threeOn});
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted.last().at(1).toInt(), 0);
    QCOMPARE(inserted.last().at(2).toInt(), 0);
    QCOMPARE(removed.count(), 1);
    // A reset would make a view build all its rows anew, so no update in this test may use one.
    QCOMPARE(reset.count(), 0);
    // The last item now sits at row 3. It and the new first item share the text "3" and differ
    // only in the flag, and the model keeps both.
    QCOMPARE(model.data(model.index(3), DoneChecklistModel::textRole).toString(), QString("3"));
  }
};

PELLO_TEST_GUILESS_MAIN(OnboardingPicturesTest)

}  // namespace onboarding_pictures_suite

#include "onboarding_pictures_test.moc"
