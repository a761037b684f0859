/*
 * Decides what each first-run step shows and where its moving parts sit, as plain functions of
 * their arguments. page() starts from StepPage's defaults, takes the sizes from metrics() and
 * fills in the texts, the main button's action and the pill, leaving the two steps with the most
 * cases to helpers. footer() decides the second button separately but has to agree with page(), so
 * that two buttons don't both just go on. The functions after them compute positions, opacities
 * and delays and share nothing with the pages.
 */
#include "OnboardingRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "Formatting.h"
#include "L10n.h"
#include "SettingsRules.h"
#include "Strings.generated.h"

namespace OnboardingRules {
namespace {

using State = LaunchAtLogin::State;

struct Metrics {
  int titleSize;
  int illustrationHeight;
};

// Leaves out a default case, so that compilers which check enum switches can point at a step added
// later; the return at the end covers a value outside the enum.
Metrics metrics(OnboardingStep step) {
  switch (step) {
    case OnboardingStep::welcome: return {36, 250};
    case OnboardingStep::move: return {30, 250};
    case OnboardingStep::updates: return {30, 210};
    case OnboardingStep::notifications: return {30, 220};
    case OnboardingStep::account: return {30, 250};
    case OnboardingStep::done: return {30, 190};
  }
  return {30, 0};
}

void notificationsPage(const StepState& state, StepPage& page) {
  page.title = L10n::onboardingNotificationsTitle();
  page.detail = L10n::onboardingNotificationsDetail();
  switch (state.notifications) {
    case NotificationPermission::notDetermined:
      page.primaryTitle = L10n::onboardingNotificationsAction();
      page.primary = Action::requestNotifications;
      break;
    case NotificationPermission::allowed:
      page.primaryTitle = L10n::actionContinue();
      page.primary = Action::next;
      page.pill = Pill{PillKind::done, L10n::onboardingNotificationsDone()};
      break;
    // The warning is set before the branch, so it shows whether or not the settings can be opened;
    // only the button differs.
    case NotificationPermission::denied:
      page.pill = Pill{PillKind::warning, L10n::onboardingNotificationsDenied()};
      // A desktop without settings to open: the pill says what to do, and the step goes on.
      if (!state.notificationSettings) {
        page.primaryTitle = L10n::actionContinue();
        page.primary = Action::next;
        break;
      }
      page.primaryTitle = L10n::onboardingNotificationsOpenSettings();
      page.primary = Action::openNotificationSettings;
      break;
  }
}

void accountPage(const StepState& state, StepPage& page) {
  page.title = L10n::onboardingAccountTitle();
  page.detail = L10n::onboardingAccountDetail();
  // A known name wins over a failed sign-in: the earlier failure is no longer shown and the button
  // goes on.
  if (state.accountName) {
    page.primaryTitle = L10n::actionContinue();
    page.primary = Action::next;
    page.pill = Pill{PillKind::done, L10n::format(u"signIn.signedInAs", {*state.accountName})};
    return;
  }
  page.primaryTitle = L10n::actionSignIn();
  page.primary = Action::signIn;
  // The failure only adds a pill; the button stays on signing in, so that the user can try again.
  if (state.signInFailed) page.pill = Pill{PillKind::warning, L10n::errorSignInFailed()};
}

}  // namespace

StepPage page(const StepState& state) {
  StepPage page;
  const Metrics sizes = metrics(state.step);
  page.titleSize = sizes.titleSize;
  page.illustrationHeight = sizes.illustrationHeight;
  switch (state.step) {
    case OnboardingStep::welcome:
      page.title = L10n::welcomeTitle();
      page.detail = L10n::welcomeSubtitle();
      page.primaryTitle = L10n::actionGetStarted();
      page.primary = Action::next;
      break;
    case OnboardingStep::move:
      page.title = L10n::onboardingMoveTitle();
      page.detail = L10n::onboardingMoveDetail();
      page.primaryTitle = L10n::onboardingMoveAction();
      page.primary = Action::moveToApplications;
      // Only marks the page: the action stays moveToApplications, and it is the caller that must
      // ignore presses while busy.
      page.busy = state.moving;
      if (state.moveFailed) page.pill = Pill{PillKind::warning, L10n::onboardingMoveFailed()};
      break;
    case OnboardingStep::updates:
      page.title = L10n::onboardingUpdatesTitle();
      page.detail = L10n::onboardingUpdatesDetail();
      page.primaryTitle = L10n::actionContinue();
      page.primary = Action::confirmPlace;
      // Only while the user still wants it: turning the switch off hides the row even
      // while the system waits for approval.
      if (state.openAtLogin && state.loginItem == State::needsApproval) {
        page.pill = Pill{PillKind::warning, L10n::onboardingUpdatesApproval()};
        page.pillLink = L10n::onboardingUpdatesOpenSettings();
      }
      // The switch says what Settings says: nothing can open at login here.
      if (auto reason = SettingsRules::loginItemUnavailable(state.sandboxed, state.loginItem))
        page.loginItemReason = *reason;
      break;
    case OnboardingStep::notifications:
      notificationsPage(state, page);
      break;
    case OnboardingStep::account:
      accountPage(state, page);
      break;
    case OnboardingStep::done:
      page.title = L10n::onboardingDoneTitle();
      // With the host gone the choice is unknown, and the text for a visible menu bar icon is
      // used.
      page.detail = state.showsInMenuBar.value_or(true) ? L10n::onboardingDoneDetail()
                                                       : L10n::onboardingDoneDetailHidden();
      page.primaryTitle = L10n::onboardingDoneAction();
      page.primary = Action::completeWelcome;
      break;
  }
  return page;
}

// A title and an action come back even when showsSkip is false, since a hidden button keeps its
// place; callers must check the flag before running the action. On the move step it turns false
// while the move runs.
Footer footer(OnboardingStep step, bool moving, NotificationPermission notifications,
              bool notificationSettings) {
  switch (step) {
    case OnboardingStep::welcome:
      return {L10n::onboardingSkip(), Action::completeWelcome, true};
    case OnboardingStep::move:
      return {L10n::actionNotNow(), Action::next, !moving};
    case OnboardingStep::updates:
      return {L10n::actionNotNow(), Action::next, false};
    case OnboardingStep::notifications:
      // Hidden where the main button already goes on.
      return {L10n::actionNotNow(), Action::next,
              notifications == NotificationPermission::notDetermined ||
                  (notifications == NotificationPermission::denied && notificationSettings)};
    case OnboardingStep::account:
      return {L10n::onboardingAccountLater(), Action::next, true};
    case OnboardingStep::done:
      return {L10n::actionNotNow(), Action::next, false};
  }
  return {};
}

// `index` counts from 0, so index 0 of 6 reads as step 1 of 6.
QString progressLabel(int index, int count) {
  return L10n::format(u"onboarding.progress",
                      {Formatting::count(index + 1), Formatting::count(count)});
}

// For 4 dots at index 1 the widths are 7, 22, 7, 7 and the opacities 0.45, 1, 0.22, 0.22: steps
// passed are stronger than steps to come. An index outside the row marks no dot as current, and a
// count of 0 gives an empty row.
std::vector<Dot> dots(int count, int index) {
  std::vector<Dot> row;
  for (int i = 0; i < count; ++i) {
    if (i == index)
      row.push_back({22, 1, true});
    else
      row.push_back({7, i < index ? 0.45 : 0.22, false});
  }
  return row;
}

double backdropT(OnboardingStep step) {
  // The place in this array is the progress, so its order matters: updates stands at 2 and gives 2
  // / 5 = 0.4. The divisor is the last place, and has to grow with the array or the result would
  // pass 1.
  constexpr std::array all{OnboardingStep::welcome, OnboardingStep::move,
                           OnboardingStep::updates, OnboardingStep::notifications,
                           OnboardingStep::account, OnboardingStep::done};
  auto found = std::ranges::find(all, step);
  if (found == all.end()) return 0;
  return double(found - all.begin()) / 5;
}

// The glows drift in opposite directions along the top and bottom edges: from t = 0 to 1 the upper
// x goes from 0.3 to 0.7 and the lower x from 1 to 0.4.
Glows glows(double t) { return {QPointF(0.3 + 0.4 * t, 0), QPointF(1 - 0.6 * t, 1)}; }

// Spreads the apps evenly over an ellipse, wider than it is high. Taking off 90 degrees puts app 0
// at the top, as y grows downwards: of 4 apps that have appeared, app 0 sits at (0, -105) and app
// 1 at (187.5, 0). Before that they wait on a smaller ellipse at the same angles. A count of 0 is
// taken as 1, to avoid dividing by zero.
QPointF heroOffset(int index, int count, bool appeared) {
  const double radius = appeared ? 150 : 40;
  const double degrees = double(index) / std::max(count, 1) * 360 - 90;
  const double a = degrees * std::numbers::pi / 180;
  return {radius * std::cos(a) * 1.25, radius * std::sin(a) * 0.7};
}

double heroDelay(int index) { return 0.45 + 0.07 * index; }

// Durations repeat every three apps (2.6, 3.1, 3.6) while the delay keeps growing, so neighbours
// don't bob in step: app 4 takes 3.1 s after a delay of 0.8 s.
Bob bob(int index) { return {2.6 + 0.5 * (index % 3), 0.2 * index}; }

std::vector<Bar> markBars(bool appeared) {
  constexpr std::array<std::pair<double, double>, 3> table{{{8, 0.45}, {10.5, 0.7}, {13, 1.0}}};
  std::vector<Bar> bars;
  for (std::size_t k = 0; k < table.size(); ++k)
    bars.push_back({appeared ? table[k].first : 2, table[k].second, 0.1 + 0.12 * double(k)});
  return bars;
}

}  // namespace OnboardingRules
