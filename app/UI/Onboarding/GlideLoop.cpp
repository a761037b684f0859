#include "GlideLoop.h"

GlideLoop::GlideLoop(QObject* parent) : QObject(parent) {}

GlideLoop::~GlideLoop() {
  // Going with the picture: the pending wait is dropped unheard.
  if (cycle_) cycle_->cancelled = true;
  wait_.reset();
}

void GlideLoop::setOnboarding(Onboarding* onboarding) {
  if (onboarding == onboarding_) return;
  onboarding_ = onboarding;
  Q_EMIT onboardingChanged();
  if (started_) restart();
}

void GlideLoop::setMoving(bool moving) {
  if (moving == moving_) return;
  moving_ = moving;
  Q_EMIT movingChanged();
  if (started_) restart();
}

void GlideLoop::setAnimates(bool animates) {
  if (animates == animates_) return;
  animates_ = animates;
  Q_EMIT animatesChanged();
  if (started_) restart();
}

void GlideLoop::setGlide(bool glide) {
  if (glide == glide_) return;
  glide_ = glide;
  Q_EMIT glideChanged();
}

void GlideLoop::start() {
  if (started_) return;
  started_ = true;
  restart();
}

void GlideLoop::restart() {
  // The running cycle ends first: its wait returns at once and it runs to its end.
  if (auto running = std::exchange(cycle_, nullptr)) {
    running->cancelled = true;
    if (auto pending = wait_) pending->cancel();
  }
  if (!animates_ || !onboarding_) return;
  auto cycle = std::make_shared<Cycle>(Cycle{moving_, false});
  cycle_ = cycle;
  run(cycle);
}

void GlideLoop::wait(std::chrono::milliseconds delay, SingleShotScheduler::Done done) {
  wait_ = onboarding_ ? onboarding_->scheduler()->after(delay, std::move(done)) : nullptr;
  if (!wait_ && done) done(true);
}

void GlideLoop::run(std::shared_ptr<Cycle> cycle) {
  if (cycle->cancelled) return;
  wait(cycle->moving ? movingPause : restPause, [this, cycle](bool cancelled) {
    // A wait cut short is no failure: the cycle goes on to its end.
    if (cancelled) cycle->cancelled = true;
    setGlide(true);
    hold(cycle);
  });
}

void GlideLoop::hold(std::shared_ptr<Cycle> cycle) {
  auto release = [this, cycle](bool cancelled) {
    if (cancelled) cycle->cancelled = true;
    setGlide(false);
    run(cycle);
  };
  if (cycle->cancelled) {
    release(true);
    return;
  }
  wait(glideTime, std::move(release));
}
