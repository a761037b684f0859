/*
 * Derives what the app page shows from the engine's record: pre-release channel, compact state,
 * status line and error callout. The status line takes its words and its fraction from the same
 * AppPresentation, and the callout takes its parts from ErrorCopy. The remaining functions give
 * enum cases stable names that other code uses as values and text keys.
 */
#include "AppPage.h"

std::optional<pello::Channel> prereleaseChannel(const pello::AppView& app) {
  if (app.available) {
    // A stable offer settles it: an installed "2.0-beta" on the beta channel gets no pre-release
    // channel once a stable release is available.
    if (app.available->channel == pello::Channel::stable) return std::nullopt;
    return app.available->channel;
  }
  if (app.installed && app.installed->version.find('-') != std::string::npos &&
      app.channel != pello::Channel::stable)
    return app.channel;
  return std::nullopt;
}

namespace AppPage {

bool compact(double scrolled) { return scrolled > compactThreshold; }

StatusLine statusLine(const AppPresentation& presentation) {
  StatusLine line{std::nullopt, presentation.stateLine()};
  // Queued, verifying and installing show their words alone, even with a known size.
  if (!std::holds_alternative<pello::activity::downloading>(presentation.app.activity))
    return line;
  const PrimaryAction action = presentation.primaryAction();
  // With a total of 0 the action carries no fraction, so `bar` stays empty and the line is text
  // only.
  if (action.kind == PrimaryAction::Kind::progress) line.bar = action.fraction;
  return line;
}

std::optional<Callout> callout(const pello::AppView& app) {
  if (!app.lastError) return std::nullopt;
  auto message = ErrorCopy::message(*app.lastError, QString::fromStdString(app.name));
  // ErrorCopy decides which errors stay silent, so an app can hold a lastError and still have no
  // callout.
  if (!message) return std::nullopt;
  return Callout{*message, ErrorCopy::action(*app.lastError),
                 QString::fromStdString(app.lastError->message)};
}

// The case name doubles as the end of a text key, as in "action.signIn", so renaming one in
// actionName also changes which text is looked up.
QString actionKey(ErrorAction action) { return QStringLiteral("action.") + actionName(action); }

QString actionName(ErrorAction action) {
  switch (action) {
    case ErrorAction::tryAgain: return QStringLiteral("tryAgain");
    case ErrorAction::tryAgainLater: return QStringLiteral("tryAgainLater");
    case ErrorAction::reportProblem: return QStringLiteral("reportProblem");
    case ErrorAction::getFromWebsite: return QStringLiteral("getFromWebsite");
    case ErrorAction::signIn: return QStringLiteral("signIn");
  }
  // Reached only by a value outside the enum. Leaving out a `default` lets the compiler warn when
  // a new case isn't handled.
  return {};
}

QString channelKey(pello::Channel channel) {
  switch (channel) {
    case pello::Channel::stable: return QStringLiteral("stable");
    case pello::Channel::beta: return QStringLiteral("beta");
    case pello::Channel::alpha: return QStringLiteral("alpha");
  }
  return {};
}

}  // namespace AppPage
