#pragma once
// Puts a staged update of this application in place when nobody would notice: no titled
// window shown and no app mid-operation; then starts the new copy with "--relaunched" and
// quits. At quit a staged update is put in place once more, quietly, with no new copy.
// Main thread only.

#include <pello/engine.h>

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class PelloModel;

class SelfUpdater {
 public:
  struct Services {
    // Starts a program detached; an error text when it didn't start.
    std::function<std::optional<QString>(const QString& program, const QStringList& arguments)>
        launch;
    // Queues the application's quit.
    std::function<void()> quit;
    // Some titled window (the main window, Settings) is visible.
    std::function<bool()> windowsVisible;

    static Services system();
  };

  SelfUpdater(PelloModel& model, std::shared_ptr<pello::PelloEngineProtocol> engine,
              Services services = Services::system());

  void applyIfQuiet();
  void applyAtQuit();

 private:
  PelloModel& model_;
  std::shared_ptr<pello::PelloEngineProtocol> engine_;
  Services services_;
  // The new copy has been started and the quit is queued.
  bool restarting_ = false;
};
