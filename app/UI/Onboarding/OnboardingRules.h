#pragma once
// What each first-run step shows, as values: its texts and sizes, its main button and
// what that does, the pill under it, and the footer's buttons; and the geometry of the
// flow's moving parts (the progress dots, the backdrop's glows, the welcome picture and
// the animated mark). Pure: the flow's and the model's state goes in, values come out.

#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

#include "LaunchAtLogin.h"
#include "Navigation.h"
#include "SystemPermissions.h"

namespace OnboardingRules {

// What a step's main button or the footer's right-hand button does.
enum class Action {
  next,
  moveToApplications,
  confirmPlace,
  requestNotifications,
  openNotificationSettings,
  signIn,
  completeWelcome,
};

enum class PillKind { done, warning };

struct Pill {
  PillKind kind;
  QString text;
  friend bool operator==(const Pill&, const Pill&) = default;
};

// What the step screens read of the flow and the model.
struct StepState {
  OnboardingStep step = OnboardingStep::welcome;
  bool moving = false;
  bool moveFailed = false;
  NotificationPermission notifications = NotificationPermission::notDetermined;
  LaunchAtLogin::State loginItem = LaunchAtLogin::State::off;
  bool openAtLogin = true;
  // Running in a sandbox folder, where nothing opens at login.
  bool sandboxed = false;
  // The signed-in account's name, else the name of one that has just signed in.
  std::optional<QString> accountName;
  bool signInFailed = false;
  // Whether the desktop's notification settings can be opened from here.
  bool notificationSettings = true;
  // The host's choice; none once the host is gone.
  std::optional<bool> showsInMenuBar;
};

struct StepPage {
  QString title;
  QString detail;
  int titleSize = 30;
  int illustrationHeight = 0;
  QString primaryTitle;
  Action primary = Action::next;
  bool busy = false;
  std::optional<Pill> pill;
  // The pill's companion link ("Open Login Items"); empty for none.
  QString pillLink;
  // Why the open-at-login switch can't be used (it then shows off); empty where it can.
  QString loginItemReason;
};

StepPage page(const StepState& state);

struct Footer {
  QString title;
  Action action = Action::next;
  // Whether the right-hand button is live; a hidden one keeps its place.
  bool showsSkip = false;
};

// `notificationSettings`: as in StepState.
Footer footer(OnboardingStep step, bool moving, NotificationPermission notifications,
              bool notificationSettings = true);

// "Step 1 of 6", with localized whole numbers.
QString progressLabel(int index, int count);

struct Dot {
  double width = 7;
  // Of the secondary colour; the current dot is the accent at full opacity.
  double opacity = 1;
  bool current = false;
  friend bool operator==(const Dot&, const Dot&) = default;
};

std::vector<Dot> dots(int count, int index);

// The backdrop's progress over all six steps, whichever the flow shows: 0 to 1.
double backdropT(OnboardingStep step);

struct Glows {
  // Centres in unit coordinates of the backdrop.
  QPointF upper;
  QPointF lower;
};

Glows glows(double t);

// The welcome picture: where app `index` of `count` sits from the centre, out or not yet.
QPointF heroOffset(int index, int count, bool appeared);
// When app `index` flies out, in seconds after the picture appeared.
double heroDelay(int index);
// One app's bob: the duration of one way and the delay before the first.
struct Bob {
  double duration;
  double delay;
};
Bob bob(int index);

// The animated mark's bars, in drawing order: offset from the top-left corner in units of
// the mark, opacity, and the delay of their slide in seconds.
struct Bar {
  double position;
  double opacity;
  double delay;
  friend bool operator==(const Bar&, const Bar&) = default;
};

std::vector<Bar> markBars(bool appeared);

}  // namespace OnboardingRules
