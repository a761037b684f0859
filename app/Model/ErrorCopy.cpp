/*
 * Turns an engine error code into a user text and, separately, into a recovery offer. Both
 * functions are stateless chains of comparisons that return at the first match, and neither calls
 * the other, so a new code must be added to each.
 */
#include "ErrorCopy.h"

#include "L10n.h"
#include "Strings.generated.h"

namespace ErrorCopy {

std::optional<QString> message(const pello::ErrorView& error, const QString& appName) {
  const std::string& code = error.code;
  if (code == "busy" || code == "cancelled") return std::nullopt;
  if (code == "config") return L10n::errorConfig();
  if (code == "unknown_app") return L10n::errorUnknownApp();
  if (code == "unavailable") return L10n::format(u"error.unavailable", {appName, L10n::systemMac()});
  // A backend that answered with a failure reads the same as no connection.
  if (code == "offline" || code == "server") return L10n::format(u"error.offline", {appName});
  if (code == "verification") return L10n::errorVerification();
  if (code == "install")
    return L10n::format(error.rolledBack ? u"error.installRolledBack" : u"error.install", {appName});
  if (code == "nothing_to_roll_back") return L10n::errorNothingToRollBack();
  if (code == "not_signed_in") return L10n::errorNotSignedIn();
  if (code == "storage") return L10n::errorStorage();
  // Any code not matched above, even an empty one, still gets a text.
  return L10n::errorGeneric();
}

std::optional<ErrorAction> action(const pello::ErrorView& error) {
  const std::string& code = error.code;
  if (code == "offline" || code == "server") return ErrorAction::tryAgain;
  if (code == "verification") return ErrorAction::tryAgainLater;
  // The same flag picks the install text in `message`, so the two must stay in step.
  if (code == "install") return error.rolledBack ? ErrorAction::reportProblem : ErrorAction::tryAgain;
  if (code == "unavailable") return ErrorAction::getFromWebsite;
  if (code == "not_signed_in") return ErrorAction::signIn;
  // Codes with a text also end here, such as "storage" and "config": a message without an action
  // is a normal result.
  return std::nullopt;
}

}  // namespace ErrorCopy
