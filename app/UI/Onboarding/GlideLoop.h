#pragma once
// The move picture's loop: the mark glides towards the folder and jumps back, again and
// again: every 2.9 s at rest, every 1.3 s while a move runs. A change of `moving` ends the
// running cycle at once (its waits return early, so `glide` is set and reset) and starts a
// new one with the new pause. Without animations there is no loop. Runs on the first run's
// scheduler, from when the picture is complete until it goes.

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>
#include <memory>

#include "Onboarding.h"
#include "SingleShotScheduler.h"

class GlideLoop : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // Whose scheduler the loop waits on.
  Q_PROPERTY(Onboarding* onboarding READ onboarding WRITE setOnboarding NOTIFY onboardingChanged)
  Q_PROPERTY(bool moving READ moving WRITE setMoving NOTIFY movingChanged)
  Q_PROPERTY(bool animates READ animates WRITE setAnimates NOTIFY animatesChanged)
  Q_PROPERTY(bool glide READ glide NOTIFY glideChanged)

 public:
  explicit GlideLoop(QObject* parent = nullptr);
  ~GlideLoop() override;

  Onboarding* onboarding() const { return onboarding_; }
  void setOnboarding(Onboarding* onboarding);
  bool moving() const { return moving_; }
  void setMoving(bool moving);
  bool animates() const { return animates_; }
  void setAnimates(bool animates);
  bool glide() const { return glide_; }

  // The picture is on screen: the loop starts.
  void start();

  void classBegin() override {}
  void componentComplete() override { start(); }

  static constexpr std::chrono::milliseconds restPause{1800};
  static constexpr std::chrono::milliseconds movingPause{200};
  static constexpr std::chrono::milliseconds glideTime{1100};

 Q_SIGNALS:
  void onboardingChanged();
  void movingChanged();
  void animatesChanged();
  void glideChanged();

 private:
  struct Cycle {
    bool moving = false;
    bool cancelled = false;
  };
  void run(std::shared_ptr<Cycle> cycle);
  void hold(std::shared_ptr<Cycle> cycle);
  void restart();
  void setGlide(bool glide);
  void wait(std::chrono::milliseconds delay, SingleShotScheduler::Done done);

  QPointer<Onboarding> onboarding_;
  bool moving_ = false;
  bool animates_ = true;
  bool glide_ = false;
  bool started_ = false;
  std::shared_ptr<Cycle> cycle_;
  std::shared_ptr<SingleShotScheduler::Wait> wait_;
};
