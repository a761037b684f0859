#pragma once
// The user's words for the engine's machine codes. The engine's own message never reaches
// the user: the code (and, for install failures, whether the change was rolled back)
// decides the text and the recovery offered. Codes compare exactly, case included.

#include <pello/engine.h>

#include <QString>
#include <optional>

// What the user is offered to do about an error, in this order.
enum class ErrorAction { tryAgain, tryAgainLater, reportProblem, getFromWebsite, signIn };

namespace ErrorCopy {

// None when the failure needs no words ("busy", "cancelled").
std::optional<QString> message(const pello::ErrorView& error, const QString& appName);
// None when there is nothing to offer.
std::optional<ErrorAction> action(const pello::ErrorView& error);

}  // namespace ErrorCopy
