#pragma once
// What the account model asks of the account kit. The kit's sign-in and client objects
// stand behind it. Every completion runs on the main thread, except accessToken's: the
// engine's threads ask for tokens while the main thread may itself wait on the engine, so
// that call may come from any thread and completes on the kit's own thread.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct AccountKitError {
  enum class Kind { cancelled, failed };
  Kind kind = Kind::failed;
  std::string description;
  friend bool operator==(const AccountKitError&, const AccountKitError&) = default;
};

class AccountKit {
 public:
  // A running sign-in; cancelling ends it with a `cancelled` error.
  class SignInHandle {
   public:
    virtual ~SignInHandle() = default;
    virtual void cancel() = 0;
  };

  virtual ~AccountKit() = default;
  virtual void isSignedIn(std::function<void(std::expected<bool, AccountKitError>)> done) = 0;
  virtual std::shared_ptr<SignInHandle> signIn(
      std::function<void(std::expected<void, AccountKitError>)> done) = 0;
  virtual void signOut(std::function<void(std::expected<void, AccountKitError>)> done) = 0;
  // An access token valid for at least a minute; none when signed out or on failure.
  virtual void accessToken(std::function<void(std::optional<std::string>)> done) = 0;
  // Ends the kit's work at quit: a running sign-in is cancelled and the kit's own threads
  // are gone when it returns. Later calls answer at once (no token, no session).
  virtual void stop() {}
};
