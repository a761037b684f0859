#pragma once
// What the central model asks of the system beside the engine, the notifier and the
// permissions: announcements, opening URLs, quit requests, the login item, the condition
// sources, the clock and the planning interval. The application takes `system()`; tests
// put fakes in.

#include <QString>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>

#include "ConditionsMonitor.h"
#include "LaunchAtLogin.h"
#include "SerialWorker.h"
#include "SingleShotScheduler.h"

// Spoken announcements for assistive technologies.
class Announcer {
 public:
  virtual ~Announcer() = default;
  virtual void announce(const QString& text) = 0;
};

// Qt 6.4 offers no accessibility announcements, so on Linux this says nothing for now.
class SystemAnnouncer final : public Announcer {
 public:
  void announce(const QString&) override {}
};

// Hands a URL to the user's handler for its scheme (mail client, browser).
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual void open(const QUrl& url) = 0;
};

// The desktop's own URL handling, without a shell.
class SystemUrlOpener final : public UrlOpener {
 public:
  void open(const QUrl& url) override;
};

struct ModelServices {
  using Clock = std::chrono::system_clock;
  struct ConditionSources {
    std::unique_ptr<NetworkSource> network;
    std::unique_ptr<PowerSource> power;
  };

  std::shared_ptr<Announcer> announcer;
  std::shared_ptr<UrlOpener> urlOpener;
  // GracefulQuit: asks the running copies of the app at a path to quit.
  std::function<void(const std::filesystem::path& path, bool sandboxed)> quitApp;
  // LaunchAtLogin: brings the login item in line, and what the system says of it.
  std::function<void(bool enabled, bool sandboxed)> applyLoginItem;
  std::function<LaunchAtLogin::Status()> loginItemStatus;
  std::function<ConditionSources()> conditionSources;
  // Shows a file selected in the desktop's file manager.
  std::function<void(const QString& path)> showInFiles;
  std::function<Clock::time_point()> now;
  // Where the model's slow calls run (settings into the engine, "interface.json", the login
  // item, quit requests); none: a worker of the model's own.
  std::shared_ptr<SerialWorker> worker;
  std::chrono::milliseconds planInterval{60'000};
  // The first run's pauses; none takes the main thread's timers.
  std::shared_ptr<SingleShotScheduler> scheduler;

  static ModelServices system();
};
