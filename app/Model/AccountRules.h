#pragma once
// What the Account screen decides: which of its states shows, and the avatar's initials.
// Pure functions of their arguments.

#include <pello/engine.h>

#include <QString>
#include <cstdint>

namespace AccountRules {

enum class AccountScreenState : std::uint8_t {
  // The engine reports an account, whatever the session says.
  signedIn,
  // Signed in, but the engine hasn't reported the account yet.
  waiting,
  signedOut,
};

AccountScreenState accountScreenState(const pello::Snapshot& snapshot, bool hasSession);

// The first user-perceived character of the first two words (split at U+0020 only),
// upper-cased with the full mapping; "?" when there is none.
QString avatarInitials(const QString& name);

}  // namespace AccountRules
