// The first run's pages: each step in the states worth looking at, light and dark.

#include <QCursor>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <deque>
#include <string>

#include "QuickItems.h"
#include "ModelFixture.h"
#include "Onboarding.h"
#include "ShotPage.h"
#include "SnapshotFixture.h"

namespace {

using Step = OnboardingStep;

// A catalog of `count` listed apps, the first with a version.
pello::Snapshot listedApps(int count) {
  static const char* const names[] = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"};
  static const char* const accents[] = {"#e0664f", "#3a6ee8", "#2f9e6e", "#d9a21b", "#b4487c"};
  std::string json = R"({"apps": [)";
  for (int i = 0; i < count; ++i)
    json += std::string(i ? "," : "") + R"({"id": ")" + names[i] + R"(", "name": ")" + names[i] +
            R"(", "accent": ")" + accents[i] + R"(", "listed": true, "installable": true)" +
            (i == 0 ? R"(, "latestVersion": "2.0.0")" : "") + "}";
  json += "]}";
  return snapshotFromJSON(json);
}

void at(HeldSignInModel& rig, Step step) { rig.model->saveOnboardingStep(step); }

void showApps(HeldSignInModel& rig, int count, bool signedIn = false) {
  auto snapshot = listedApps(count);
  if (signedIn)
    snapshot.account = pello::AccountView{{"ada", "Ada Lovelace", "ada@example.net", false}};
  rig.engine->setSnapshot(snapshot);
  rig.model->refresh();
}

// Tab from the start until the item of that name has the focus.
void tabTo(QQuickWindow& window, const QString& name) {
  window.requestActivate();
  (void)QTest::qWaitForWindowActive(&window);
  for (int i = 0; i < 20; ++i) {
    QTest::keyClick(&window, Qt::Key_Tab);
    QQuickItem* focused = window.activeFocusItem();
    if (focused && focused->objectName() == name) return;
  }
}

struct FirstRunPage {
  std::string name;
  std::function<void(HeldSignInModel&)> prepare;
  std::function<void(QQuickWindow&)> adjust = {};
  bool minimumSize = false;
};

std::vector<FirstRunPage> firstRunTable() {
  std::vector<FirstRunPage> table{
      {"first-run-welcome", [](HeldSignInModel&) {}},
      {"first-run-move",
       [](HeldSignInModel& rig) { at(rig, Step::move); }},
      // Windows are drawn with animations off, so the glide is held halfway by hand.
      {"first-run-move-glide", [](HeldSignInModel& rig) { at(rig, Step::move); },
       [](QQuickWindow& window) {
         if (QQuickItem* picture = findItem(window.contentItem(), "moveIllustration"))
           picture->setProperty("progress", 0.5);
       }},
      // The copy is held: the button spins and Not Now has gone until it ends.
      {"first-run-moving",
       [](HeldSignInModel& rig) {
         at(rig, Step::move);
         rig.permissions->holdsMoves = true;
         rig.model->onboarding()->moveToApplications();
       }},
      {"first-run-move-failed",
       [](HeldSignInModel& rig) {
         at(rig, Step::move);
         rig.permissions->moveError = "no room in ~/Applications";
         rig.model->onboarding()->moveToApplications();
       }},
      {"first-run-updates-menu-bar", [](HeldSignInModel& rig) { at(rig, Step::updates); }},
      {"first-run-updates-hidden",
       [](HeldSignInModel& rig) {
         at(rig, Step::updates);
         rig.model->setShowsInMenuBar(false);
       }},
      {"first-run-updates-hovered", [](HeldSignInModel& rig) { at(rig, Step::updates); },
       [](QQuickWindow& window) {
         if (QQuickItem* card = findItem(window.contentItem(), "placeHidden"))
           QTest::mouseMove(&window, card->mapToScene(QPointF(40, 40)).toPoint());
       }},
      // The focus on the card that isn't chosen: its ring beside the chosen one's border.
      {"first-run-updates-focus-card", [](HeldSignInModel& rig) { at(rig, Step::updates); },
       [](QQuickWindow& window) { tabTo(window, "placeHidden"); }},
      // The focus on Back: its ring around its word.
      {"first-run-move-focus-back", [](HeldSignInModel& rig) { at(rig, Step::move); },
       [](QQuickWindow& window) { tabTo(window, "onboardingBack"); }},
      {"first-run-updates-approval",
       [](HeldSignInModel& rig) {
         at(rig, Step::updates);
         rig.permissions->loginItem_ = LaunchAtLogin::State::needsApproval;
       }},
      // Nothing can open at login: the switch is off and says why.
      {"first-run-updates-no-login-item",
       [](HeldSignInModel& rig) {
         at(rig, Step::updates);
         rig.permissions->loginItem_ = LaunchAtLogin::State::unavailable;
       }},
      {"first-run-done-4-rows", [](HeldSignInModel& rig) { at(rig, Step::done); }},
      {"first-run-done-5-rows",
       [](HeldSignInModel& rig) {
         rig.permissions->location_ = AppLocation::applications;
         rig.permissions->loginItem_ = LaunchAtLogin::State::on;
         rig.permissions->notifications = NotificationPermission::allowed;
         at(rig, Step::done);
         rig.model->setShowsInMenuBar(false);
         showApps(rig, 1, true);
       }},
  };
  // The sign-in sheet over the step that offers it, while the browser has the user.
  table.push_back({"first-run-account-signing-in", [](HeldSignInModel& rig) {
                     at(rig, Step::account);
                     showApps(rig, 5);
                     rig.model->signIn();
                   }});
  // The tallest steps in the smallest window: the picture gives up room and the main button
  // stays in sight above the footer.
  table.push_back({"first-run-updates-approval-minimum",
                   [](HeldSignInModel& rig) {
                     at(rig, Step::updates);
                     rig.permissions->loginItem_ = LaunchAtLogin::State::needsApproval;
                   },
                   {}, true});
  // Every other step in the smallest window too; the done step's checklist wraps a long name.
  table.push_back({"first-run-welcome-minimum", [](HeldSignInModel&) {}, {}, true});
  table.push_back(
      {"first-run-move-minimum", [](HeldSignInModel& rig) { at(rig, Step::move); }, {}, true});
  table.push_back({"first-run-account-in-1-minimum",
                   [](HeldSignInModel& rig) {
                     at(rig, Step::account);
                     showApps(rig, 1, true);
                   },
                   {}, true});
  table.push_back({"first-run-done-long-name-minimum",
                   [](HeldSignInModel& rig) {
                     rig.permissions->location_ = AppLocation::applications;
                     rig.permissions->loginItem_ = LaunchAtLogin::State::on;
                     rig.permissions->notifications = NotificationPermission::allowed;
                     at(rig, Step::done);
                     auto snapshot = listedApps(1);
                     snapshot.account = pello::AccountView{
                         {"max", "Maximiliane Alexandra von Hohenberg-Ostrowski",
                          "max@example.net", false}};
                     rig.engine->setSnapshot(snapshot);
                     rig.model->refresh();
                   },
                   {},
                   true});
  table.push_back({"first-run-notifications-denied-minimum",
                   [](HeldSignInModel& rig) {
                     at(rig, Step::notifications);
                     rig.permissions->notifications = NotificationPermission::denied;
                     showApps(rig, 3);
                   },
                   {}, true});
  for (bool allowed : {true, false})
    for (bool everything : {true, false})
      for (int apps : {0, 1, 3})
        table.push_back(
            {"first-run-notifications-" + std::string(allowed ? "allowed" : "denied") + "-" +
                 (everything ? "everything" : "needed") + "-" + std::to_string(apps),
             [=](HeldSignInModel& rig) {
               at(rig, Step::notifications);
               rig.permissions->notifications =
                   allowed ? NotificationPermission::allowed : NotificationPermission::denied;
               rig.model->setNotifiesInstalledUpdates(everything);
               showApps(rig, apps);
             }});
  for (bool signedIn : {false, true})
    for (int apps : {0, 1, 5})
      table.push_back({"first-run-account-" + std::string(signedIn ? "in" : "out") + "-" +
                           std::to_string(apps),
                       [=](HeldSignInModel& rig) {
                         at(rig, Step::account);
                         showApps(rig, apps, signedIn);
                       }});
  return table;
}

}  // namespace

std::vector<Page> firstRunPages() {
  // The pages' names live as long as the program.
  static std::deque<std::string> names;
  std::vector<Page> pages;
  for (const FirstRunPage& page : firstRunTable()) {
    for (bool dark : {false, true}) {
      const char* name = names.emplace_back(page.name + (dark ? "-dark" : "")).c_str();
      pages.push_back({.name = name, .qml = mainWindow, .snapshot = "onboarding.json",
                       .interface = "first-launch.interface.json", .dark = dark,
                       .minimumSize = page.minimumSize, .prepare = page.prepare,
                       .adjust = page.adjust});
    }
  }
  return pages;
}
