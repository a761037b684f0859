#pragma once
// The app page's rules: the pre-release channel behind the beta pill and note, when the
// page turns compact, the hero's status line, and the error callout with its recovery.
// Pure values from the engine's record and the live download numbers.

#include <pello/engine.h>

#include <QString>
#include <optional>

#include "AppPresentation.h"
#include "ErrorCopy.h"

// The channel of a pre-release the app is offered or runs: an available release decides
// alone; without one, an installed version with a "-" on the beta or alpha channel.
std::optional<pello::Channel> prereleaseChannel(const pello::AppView& app);

namespace AppPage {

// Scrolled further than this, the hero has gone under the page's bar, which then shows
// the app's name and action itself.
inline constexpr double compactThreshold = 230;
bool compact(double scrolled);

struct StatusLine {
  // The bar's fraction: only while a download with a known size runs.
  std::optional<double> bar;
  QString text;
};
StatusLine statusLine(const AppPresentation& presentation);

struct Callout {
  QString message;
  // What the button offers; none shows the message and details alone.
  std::optional<ErrorAction> action;
  // The engine's own words, for the user to copy into a report.
  QString details;
};
// None when the app has no error, or one that needs no words ("busy", "cancelled").
std::optional<Callout> callout(const pello::AppView& app);
// The callout button's text key.
QString actionKey(ErrorAction action);
// "tryAgain", "tryAgainLater", …: the case's name.
QString actionName(ErrorAction action);

// "stable", "beta" or "alpha".
QString channelKey(pello::Channel channel);

}  // namespace AppPage
