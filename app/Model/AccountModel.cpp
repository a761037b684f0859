#include "AccountModel.h"

#include <QPointer>

#include "Log.h"

namespace {

// Runs `work` on the model's thread while the model exists; at once when already there.
template <typename F>
void onMain(const QPointer<AccountModel>& model, F work) {
  if (!model) return;
  QMetaObject::invokeMethod(model.data(), [model, work = std::move(work)]() mutable {
    if (model) work();
  });
}

}  // namespace

void KitAccountProvider::accessToken(std::shared_ptr<pello::TokenRequest> request) {
  if (!request || request->abandoned()) return;
  if (!kit_) {
    request->complete(std::nullopt);
    return;
  }
  if (!session().signedIn) {
    request->complete(std::nullopt);
    return;
  }
  // Token errors answer none; the engine then goes on as for a signed-out user.
  kit_->accessToken([request](std::optional<std::string> token) {
    request->complete(std::move(token));
  });
}

KitAccountProvider::Session KitAccountProvider::session() const {
  std::lock_guard guard(lock_);
  return session_;
}

void KitAccountProvider::setSession(Session session) {
  std::lock_guard guard(lock_);
  session_ = session;
}

void AccountModel::SignInTask::cancel() {
  cancelled_ = true;
  if (handle_) handle_->cancel();
}

AccountModel::AccountModel(std::shared_ptr<AccountKit> kit, QUrl accountsURL, QObject* parent)
    : QObject(parent),
      kit_(std::move(kit)),
      provider_(std::make_shared<KitAccountProvider>(kit_)),
      accountsURL_(std::move(accountsURL)) {
  syncProvider();
}

void AccountModel::setSignInState(SignInState state) {
  if (state == signInState_) return;
  signInState_ = state;
  Q_EMIT signInStateChanged();
}

void AccountModel::setHasSession(bool value) {
  if (value == hasSession_) return;
  hasSession_ = value;
  Q_EMIT hasSessionChanged();
}

void AccountModel::signIn(std::function<void(bool)> done) {
  if (!kit_) {
    if (done) done(false);
    return;
  }
  // The running sign-in is cancelled, not waited for: its late end must not touch the
  // state or the task of this one, which the generation number tells apart.
  if (auto running = std::exchange(signInTask_, nullptr)) running->cancel();
  setSignInState(SignInState::waiting);
  auto task = std::make_shared<SignInTask>();
  task->generation_ = ++generations_;
  signInTask_ = task;
  QPointer<AccountModel> self(this);
  auto handle = kit_->signIn(
      [self, task, done = std::move(done)](std::expected<void, AccountKitError> result) mutable {
        onMain(self, [self, task, result = std::move(result), done = std::move(done)]() mutable {
          self->finishSignIn(task, std::move(result), std::move(done));
        });
      });
  // The kit may have answered already; a handle of a finished sign-in is of no use.
  if (signInTask_ == task) task->handle_ = std::move(handle);
}

void AccountModel::finishSignIn(const std::shared_ptr<SignInTask>& task,
                                std::expected<void, AccountKitError> result,
                                std::function<void(bool)> done) {
  const bool current = signInTask_ == task;
  if (!result)
    Log::pello().log(zembrot::kit::LogLevel::info,
                     "Sign-in didn't finish: " + result.error().description);
  if (current) {
    // Our own cancellation reads as idle; the kit's cancelled (the user gave up in the
    // browser) is a failure like any other.
    if (result || task->cancelled())
      setSignInState(SignInState::idle);
    else
      setSignInState(SignInState::failed);
    signInTask_.reset();
  }
  QPointer<AccountModel> self(this);
  syncProvider([self, done = std::move(done)] {
    if (done) done(self ? self->hasSession() : false);
  });
}

void AccountModel::cancelSignIn() {
  if (auto task = std::exchange(signInTask_, nullptr)) task->cancel();
  setSignInState(SignInState::idle);
}

void AccountModel::signOut(std::function<void()> done) {
  if (!kit_) {
    syncProvider(std::move(done));
    return;
  }
  QPointer<AccountModel> self(this);
  kit_->signOut([self, done = std::move(done)](std::expected<void, AccountKitError>) mutable {
    // A failure is ignored: the kit has forgotten its tokens in memory by then.
    onMain(self, [self, done = std::move(done)]() mutable { self->syncProvider(std::move(done)); });
  });
}

void AccountModel::syncProvider(std::function<void()> done) {
  QPointer<AccountModel> self(this);
  auto apply = [self, done = std::move(done)](bool signedIn) {
    if (self) {
      self->setHasSession(signedIn);
      self->provider_->setSession({self->hasSession_});
    }
    if (done) done();
  };
  if (!kit_) {
    apply(hasSession_);
    return;
  }
  kit_->isSignedIn([self, apply = std::move(apply)](std::expected<bool, AccountKitError> answer) mutable {
    // A failed read counts as no session.
    const bool signedIn = answer.value_or(false);
    if (!self) {
      apply(false);
      return;
    }
    QMetaObject::invokeMethod(self.data(), [apply = std::move(apply), signedIn]() mutable {
      apply(signedIn);
    });
  });
}
