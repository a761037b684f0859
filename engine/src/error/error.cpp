/*
 * Gives errors their readable text, their code and their rollback flag. An error holds one
 * alternative of a variant: describe visits it to build the text, code looks its index up in a
 * table, and rolledBack asks only for an Install. The factories at the end wrap a message in the
 * matching alternative.
 */
#include "pello/engine.h"

namespace pello {
namespace {

// Inherits the call operator of each lambda given, so that std::visit picks the one for the
// alternative held; an alternative that no lambda accepts fails to compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace

std::string PelloError::describe(const Variant& value) {
  return std::visit(
      Overloaded{
          [](const Config& e) { return "configuration: " + e.message; },
          [](const UnknownApp& e) { return "unknown app " + e.productId; },
          [](const Unavailable& e) { return e.productId + " can't be installed here: " + e.reason; },
          [](const Offline& e) { return "offline: " + e.message; },
          [](const Server& e) {
            return "the server answered " + std::to_string(e.status) + ": " + e.message;
          },
          [](const Verification& e) { return "verification failed: " + e.message; },
          // The flag is for the view; the text reads the same either way.
          [](const Install& e) { return "install failed: " + e.message; },
          [](const Busy& e) { return e.productId + " is busy"; },
          [](const Cancelled&) { return std::string("cancelled"); },
          [](const NothingToRollBack& e) { return "nothing to roll back to for " + e.productId; },
          [](const NotSignedIn&) { return std::string("not signed in"); },
          [](const Storage& e) { return "storage: " + e.message; },
      },
      value);
}

std::string_view PelloError::code() const {
  static constexpr std::string_view codes[] = {
      "config",  "unknown_app", "unavailable", "offline",
      "server",  "verification", "install",    "busy",
      "cancelled", "nothing_to_roll_back", "not_signed_in", "storage",
  };
  // Catches a missing or extra code, but not two codes in the wrong order: they must follow the
  // variant's alternatives.
  static_assert(std::size(codes) == std::variant_size_v<Variant>);
  return codes[value_.index()];
}

bool PelloError::rolledBack() const {
  const Install* install = std::get_if<Install>(&value_);
  return install != nullptr && install->rolledBack;
}

PelloError PelloError::verification(std::string message) {
  return Verification{std::move(message)};
}

// The flag starts false, so a failure after which the kept copy was moved back can't be built
// here.
PelloError PelloError::install(std::string message) {
  return Install{std::move(message), false};
}

PelloError PelloError::storage(std::string message) { return Storage{std::move(message)}; }

}  // namespace pello
