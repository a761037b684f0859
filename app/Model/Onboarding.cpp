#include "Onboarding.h"

#include <algorithm>
#include <utility>

#include "Log.h"

Onboarding::Onboarding(std::shared_ptr<SystemPermissions> permissions,
                       std::optional<OnboardingStep> resumeAt, QObject* host,
                       std::shared_ptr<SingleShotScheduler> scheduler, QObject* parent)
    : QObject(parent),
      permissions_(std::move(permissions)),
      scheduler_(std::move(scheduler)),
      hostObject_(host),
      host_(dynamic_cast<OnboardingHost*>(host)),
      loginItem_(permissions_->loginItem()),
      location_(permissions_->location()),
      signIn_(!host_ || host_->signInAvailable()) {
  if (!host_) hostObject_ = nullptr;
  if (hostObject_) {
    connect(hostObject_, &QObject::destroyed, this, &Onboarding::hostChanged);
    connect(hostObject_, &QObject::destroyed, this, &Onboarding::choicesChanged);
  }
  if (resumeAt) {
    const auto flow = stepsAt(permissions_->location());
    if (std::ranges::find(flow, *resumeAt) != flow.end()) step_ = *resumeAt;
  }
}

Onboarding::~Onboarding() = default;

std::vector<OnboardingStep> Onboarding::steps(AppLocation location, bool signIn) {
  std::vector<OnboardingStep> flow{OnboardingStep::welcome};
  if (location == AppLocation::elsewhere) flow.push_back(OnboardingStep::move);
  flow.insert(flow.end(), {OnboardingStep::updates, OnboardingStep::notifications});
  if (signIn) flow.push_back(OnboardingStep::account);
  flow.push_back(OnboardingStep::done);
  return flow;
}

std::optional<std::size_t> Onboarding::position() const {
  const auto flow = stepsAt(location_);
  auto found = std::ranges::find(flow, step_);
  if (found == flow.end()) return std::nullopt;
  return std::size_t(found - flow.begin());
}

bool Onboarding::canGoBack() const {
  // Going back while a move copies would save the earlier step over the one the moved copy
  // is to resume at.
  if (moving_) return false;
  auto at = position();
  return at && *at >= 1 && step_ != OnboardingStep::done;
}

int Onboarding::stepCount() const { return int(stepsAt(location_).size()); }

int Onboarding::stepIndex() const { return int(position().value_or(0)); }

void Onboarding::setOpenAtLogin(bool value) {
  if (value == openAtLogin_) return;
  openAtLogin_ = value;
  Q_EMIT openAtLoginChanged();
}

bool Onboarding::showsInMenuBar() const {
  OnboardingHost* host = this->host();
  return host ? host->showsInMenuBar() : true;
}

void Onboarding::setShowsInMenuBar(bool value) {
  OnboardingHost* host = this->host();
  if (!host) return;
  host->setShowsInMenuBar(value);
  Q_EMIT choicesChanged();
}

bool Onboarding::notifiesInstalledUpdates() const {
  OnboardingHost* host = this->host();
  return host ? host->notifiesInstalledUpdates() : true;
}

void Onboarding::setNotifiesInstalledUpdates(bool value) {
  OnboardingHost* host = this->host();
  if (!host) return;
  host->setNotifiesInstalledUpdates(value);
  Q_EMIT choicesChanged();
}

void Onboarding::next() {
  const auto flow = stepsAt(location_);
  const std::size_t target = std::min(position().value_or(0) + 1, flow.size() - 1);
  go(flow[target], true);
}

void Onboarding::back() {
  if (!canGoBack()) return;
  go(stepsAt(location_)[*position() - 1], false);
}

void Onboarding::go(OnboardingStep to, bool forward) {
  if (to == step_) return;
  // The direction first: whoever redraws for the new step already sees which way it went.
  if (forward != forward_) {
    forward_ = forward;
    Q_EMIT forwardChanged();
  }
  step_ = to;
  Q_EMIT stepChanged();
  Q_EMIT positionChanged();
  saveStep(to);
  // Queued: a refresh started from inside a step change must not run under its caller.
  QMetaObject::invokeMethod(this, &Onboarding::refresh, Qt::QueuedConnection);
}

void Onboarding::saveStep(OnboardingStep step) {
  if (OnboardingHost* host = this->host()) host->saveOnboardingStep(step);
}

void Onboarding::refresh() {
  setLocation(permissions_->location());
  setLoginItem(permissions_->loginItem());
  readNotifications(false);
}

void Onboarding::readNotifications(bool request) {
  const std::uint64_t sequence = ++readsStarted_;
  QPointer<Onboarding> self(this);
  auto answer = [self, sequence, request](NotificationPermission value) {
    if (self) self->applyNotifications(sequence, value, request);
  };
  if (request)
    permissions_->requestNotifications(std::move(answer));
  else
    permissions_->notificationPermission(std::move(answer));
}

void Onboarding::applyNotifications(std::uint64_t sequence, NotificationPermission value,
                                    bool request) {
  // Reads may answer out of order; a read that started earlier knows less than one that
  // has been applied already, whatever order they end in.
  if (sequence < lastApplied_) return;
  lastApplied_ = sequence;
  setNotifications(value);
  if (!request || value != NotificationPermission::allowed) return;
  const OnboardingStep asked = step_;
  after(allowedPause, [this, asked](bool cancelled) {
    if (!cancelled && step_ == asked) next();
  });
}

void Onboarding::requestNotifications() { readNotifications(true); }

void Onboarding::continueAfterSignIn() {
  // A pause cut short still ends in the check: only a flow that has moved stays put.
  after(signedInPause, [this](bool) {
    if (step_ == OnboardingStep::account) next();
  });
}

void Onboarding::after(std::chrono::milliseconds delay, SingleShotScheduler::Done done) {
  std::erase_if(waits_, [](const auto& wait) { return !wait || wait->finished(); });
  // The completion runs only while the flow holds the wait, so `this` is alive in it.
  waits_.push_back(scheduler_->after(delay, std::move(done)));
}

void Onboarding::moveToApplications() {
  // One move at a time: a key or a click that reaches us while the button is busy, and a
  // move that succeeded while this copy ends, start no second copy.
  if (moving_) return;
  setMoving(true);
  setMoveFailed(false);
  // The moved copy starts afresh and resumes from the file: at the step after this one.
  saveStep(OnboardingStep::updates);
  QPointer<Onboarding> self(this);
  permissions_->moveToApplications([self](std::optional<std::string> failure) {
    // The screen shows its own words for a failure; the reason is for the log.
    if (failure) Log::pello().error("Couldn't move to Applications: " + *failure);
    if (self) self->moveEnded(failure.has_value());
  });
}

void Onboarding::moveEnded(bool failed) {
  if (failed) {
    setMoving(false);
    setMoveFailed(true);
    saveStep(step_);
    return;
  }
  setLocation(permissions_->location());
  if (location_ != AppLocation::applications) return;  // this copy ends; the new one opens
  setMoving(false);
  next();
}

void Onboarding::confirmPlace() {
  using State = LaunchAtLogin::State;
  placeConfirmed_ = true;
  if (openAtLogin_) {
    if (loginItem_ == State::off) {
      permissions_->enableLoginItem();
      setLoginItem(permissions_->loginItem());
      // Only a fresh registration that the system holds for approval keeps the user here.
      if (loginItem_ == State::needsApproval) return;
    }
  } else if (loginItem_ == State::on || loginItem_ == State::needsApproval) {
    permissions_->disableLoginItem();
    setLoginItem(permissions_->loginItem());
  }
  next();
}

void Onboarding::setLoginItem(LaunchAtLogin::State value) {
  if (value == loginItem_) return;
  loginItem_ = value;
  Q_EMIT loginItemChanged();
}

void Onboarding::setNotifications(NotificationPermission value) {
  if (value == notifications_) return;
  notifications_ = value;
  Q_EMIT notificationsChanged();
}

void Onboarding::setMoving(bool value) {
  if (value == moving_) return;
  moving_ = value;
  Q_EMIT movingChanged();
  Q_EMIT positionChanged();
}

void Onboarding::setMoveFailed(bool value) {
  if (value == moveFailed_) return;
  moveFailed_ = value;
  Q_EMIT moveFailedChanged();
}

void Onboarding::setLocation(AppLocation value) {
  if (value == location_) return;
  location_ = value;
  Q_EMIT locationChanged();
  Q_EMIT positionChanged();
}

QString caseName(AppLocation location) {
  switch (location) {
    case AppLocation::applications: return QStringLiteral("applications");
    case AppLocation::elsewhere: return QStringLiteral("elsewhere");
    case AppLocation::development: return QStringLiteral("development");
  }
  return {};
}

QString caseName(LaunchAtLogin::State state) {
  switch (state) {
    case LaunchAtLogin::State::on: return QStringLiteral("on");
    case LaunchAtLogin::State::off: return QStringLiteral("off");
    case LaunchAtLogin::State::needsApproval: return QStringLiteral("needsApproval");
    case LaunchAtLogin::State::unavailable: return QStringLiteral("unavailable");
  }
  return {};
}

QString caseName(NotificationPermission permission) {
  switch (permission) {
    case NotificationPermission::notDetermined: return QStringLiteral("notDetermined");
    case NotificationPermission::allowed: return QStringLiteral("allowed");
    case NotificationPermission::denied: return QStringLiteral("denied");
  }
  return {};
}
