// The first run's pages: each step in a state worth looking at, light and dark.

#include <deque>
#include <string>

#include "ModelFixture.h"
#include "Onboarding.h"
#include "ShotPage.h"
#include "SnapshotFixture.h"

namespace {

void at(HeldSignInModel& rig, OnboardingStep step) { rig.model->saveOnboardingStep(step); }

struct FirstRunPage {
  const char* name;
  void (*prepare)(HeldSignInModel& rig);
};

const FirstRunPage firstRun[] = {
    {"first-run-welcome", [](HeldSignInModel&) {}},
    {"first-run-move-failed",
     [](HeldSignInModel& rig) {
       at(rig, OnboardingStep::move);
       rig.permissions->moveError = "no room in ~/Applications";
       rig.model->onboarding()->moveToApplications();
     }},
    {"first-run-updates-approval",
     [](HeldSignInModel& rig) {
       at(rig, OnboardingStep::updates);
       rig.permissions->loginItem_ = LaunchAtLogin::State::needsApproval;
     }},
    {"first-run-notifications-denied",
     [](HeldSignInModel& rig) {
       at(rig, OnboardingStep::notifications);
       rig.permissions->notifications = NotificationPermission::denied;
     }},
    {"first-run-account-signed-in",
     [](HeldSignInModel& rig) {
       at(rig, OnboardingStep::account);
       auto snapshot = rig.engine->snapshot();
       snapshot.account = pello::AccountView{{"ada", "Ada Lovelace", "ada@example.net", false}};
       rig.engine->setSnapshot(snapshot);
       rig.model->refresh();
     }},
    {"first-run-done-menu-bar", [](HeldSignInModel& rig) { at(rig, OnboardingStep::done); }},
    {"first-run-done-hidden",
     [](HeldSignInModel& rig) {
       at(rig, OnboardingStep::done);
       rig.model->setShowsInMenuBar(false);
     }},
};

}  // namespace

std::vector<Page> firstRunPages() {
  // The dark pages' names live as long as the program.
  static std::deque<std::string> darkNames;
  std::vector<Page> pages;
  for (const FirstRunPage& page : firstRun) {
    for (bool dark : {false, true}) {
      const char* name = page.name;
      if (dark) name = darkNames.emplace_back(std::string(page.name) + "-dark").c_str();
      pages.push_back({.name = name, .qml = mainWindow, .snapshot = "onboarding.json",
                       .interface = "first-launch.interface.json", .dark = dark,
                       .prepare = page.prepare});
    }
  }
  return pages;
}
