#pragma once
// The user's account session as the screens see it: signing in and out through the
// account kit, whether the kit holds a session, and the engine's token provider kept in
// step with it. Lives on the main thread.

#include <pello/engine.h>

#include <QObject>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "AccountKit.h"

// The engine's access-token provider. The engine's threads call it; its one shared value,
// the session flag, is copied under a lock held for nothing else.
class KitAccountProvider final : public pello::AccountProvider {
 public:
  struct Session {
    bool signedIn = false;
  };

  explicit KitAccountProvider(std::shared_ptr<AccountKit> kit) : kit_(std::move(kit)) {}

  // Completes with none when there is no kit or no session, without asking the kit; else
  // with the kit's token (valid for at least a minute), or none when the kit fails. The
  // answer comes from the kit's thread and never waits for the main thread.
  void accessToken(std::shared_ptr<pello::TokenRequest> request) override;
  // The engine identifies the installation by its own means.
  std::optional<std::string> deviceId() override { return std::nullopt; }

  Session session() const;
  void setSession(Session session);

 private:
  std::shared_ptr<AccountKit> kit_;
  mutable std::mutex lock_;
  Session session_;
};

class AccountModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(SignInState signInState READ signInState WRITE setSignInState NOTIFY
                 signInStateChanged)
  Q_PROPERTY(bool hasSession READ hasSession NOTIFY hasSessionChanged)
  Q_PROPERTY(QUrl accountsURL READ accountsURL CONSTANT)
  // Whether this build has account features at all; without them nothing offers Sign In.
  Q_PROPERTY(bool signInAvailable READ signInAvailable CONSTANT)

 public:
  enum class SignInState { idle, waiting, failed };
  Q_ENUM(SignInState)

  // The running sign-in: the kit's handle and the number that tells this sign-in from
  // the ones before it. Cancelling it is our own cancellation, which reads as idle.
  class SignInTask {
   public:
    std::uint64_t generation() const { return generation_; }
    bool cancelled() const { return cancelled_; }
    void cancel();

   private:
    friend class AccountModel;
    std::uint64_t generation_ = 0;
    bool cancelled_ = false;
    std::shared_ptr<AccountKit::SignInHandle> handle_;
  };

  // Without a kit the application has no account features. Starts one sync.
  AccountModel(std::shared_ptr<AccountKit> kit, QUrl accountsURL, QObject* parent = nullptr);

  SignInState signInState() const { return signInState_; }
  void setSignInState(SignInState state);
  bool hasSession() const { return hasSession_; }
  QUrl accountsURL() const { return accountsURL_; }
  bool signInAvailable() const { return kit_ != nullptr; }
  std::shared_ptr<KitAccountProvider> provider() const { return provider_; }
  std::shared_ptr<SignInTask> signInTask() const { return signInTask_; }

  // Runs one sign-in; `done` gets whether the kit holds a session afterwards. Without a
  // kit it answers false at once and changes nothing. A sign-in already running is
  // cancelled, not waited for.
  void signIn(std::function<void(bool)> done = {});
  // Ends the kit's session; a failure is ignored, the model re-syncs either way.
  void signOut(std::function<void()> done = {});
  // Brings `hasSession` and the provider's session in line with the kit.
  void syncProvider(std::function<void()> done = {});

  // The waiting sheet's Cancel: cancels the running sign-in and shows idle.
  Q_INVOKABLE void cancelSignIn();

 Q_SIGNALS:
  void signInStateChanged();
  void hasSessionChanged();

 private:
  void finishSignIn(const std::shared_ptr<SignInTask>& task,
                    std::expected<void, AccountKitError> result, std::function<void(bool)> done);
  void setHasSession(bool value);

  std::shared_ptr<AccountKit> kit_;
  std::shared_ptr<KitAccountProvider> provider_;
  QUrl accountsURL_;
  SignInState signInState_ = SignInState::idle;
  bool hasSession_ = false;
  std::shared_ptr<SignInTask> signInTask_;
  std::uint64_t generations_ = 0;
};
