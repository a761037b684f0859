// The central model's part in the first run: the flow it makes and hosts, and the sign-in
// whose end the flow's account step waits for.

#include "Onboarding.h"
#include "PelloModel.h"

Onboarding* PelloModel::onboarding() {
  // A flow once stored is never replaced: it carries the user's place and choices.
  if (onboardingModel_) return qobject_cast<Onboarding*>(onboardingModel_.data());
  auto scheduler = services_.scheduler ? services_.scheduler : SingleShotScheduler::main();
  auto* flow = new Onboarding(permissions_, interface_.onboardingStep, this, std::move(scheduler),
                              this);
  // The host's choices live in the interface state.
  connect(this, &PelloModel::interfaceChanged, flow, &Onboarding::choicesChanged);
  setOnboardingModel(flow);
  return flow;
}

void PelloModel::releaseOnboarding() {
  QPointer<QObject> flow = onboardingModel_;
  setOnboardingModel(nullptr);
  // Later: the flow may be the caller, from its own last step.
  if (flow && flow->parent() == this) flow->deleteLater();
}

bool PelloModel::firstRunChoseLoginItem() const {
  auto* flow = qobject_cast<Onboarding*>(onboardingModel_.data());
  return flow && flow->placeConfirmed();
}

void PelloModel::signIn() { signIn(nullptr); }

void PelloModel::signIn(std::function<void(bool signedIn)> done) {
  if (!account_) {
    if (done) done(false);
    return;
  }
  account_->signIn([guard = guard_, done = std::move(done)](bool signedIn) {
    if (auto model = *guard; model && signedIn) {
      model->awaitingSignedInName_ = true;
      model->engine_->accountChanged();
    }
    if (done) done(signedIn);
  });
}
