#include "SelfUpdater.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include "ChildProcess.h"
#include "Log.h"
#include "PelloModel.h"
#include "ShellRules.h"
#include "WindowObservers.h"

SelfUpdater::Services SelfUpdater::Services::system() {
  Services services;
  services.launch = [](const QString& program,
                       const QStringList& arguments) -> std::optional<QString> {
    return ChildProcess::startDetached(program, arguments);
  };
  services.quit = [] {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                              Qt::QueuedConnection);
  };
  services.windowsVisible = [] {
    for (QWindow* window : QGuiApplication::topLevelWindows())
      if (window->isVisible() && WindowObservers::isTitled(window)) return true;
    return false;
  };
  return services;
}

SelfUpdater::SelfUpdater(PelloModel& model, std::shared_ptr<pello::PelloEngineProtocol> engine,
                         Services services)
    : model_(model), engine_(std::move(engine)), services_(std::move(services)) {}

void SelfUpdater::applyIfQuiet() {
  // A refresh or a closed window can offer another quiet moment before the queued quit
  // runs; a second pass would start a second new copy.
  if (restarting_) return;
  if (!shouldApplySelfUpdate(model_.pelloUpdateReady().has_value(), services_.windowsVisible(),
                             model_.snapshot().apps))
    return;
  std::string path;
  try {
    path = engine_->applyPelloUpdate();
  } catch (const pello::PelloError& error) {
    Log::pello().error(std::string("The Zembrot app's update couldn't be put in place: ") +
                       error.what());
    // A put-in-place that failed has dropped the staged copy, so there is nothing to try
    // again; only a busy engine keeps it for the next quiet moment.
    if (error.as<pello::PelloError::NothingToRollBack>() ||
        error.as<pello::PelloError::UnknownApp>())
      model_.clearPelloUpdateReady();
    return;
  } catch (const std::exception& error) {
    Log::pello().error(std::string("The Zembrot app's update couldn't be put in place: ") +
                       error.what());
    return;
  }
  restarting_ = true;
  if (auto failure = services_.launch(QString::fromStdString(path), {"--relaunched"}))
    Log::pello().error("The new copy didn't start: " + failure->toStdString());
  services_.quit();
}

void SelfUpdater::applyAtQuit() {
  if (!model_.pelloUpdateReady()) return;
  try {
    engine_->applyPelloUpdate();
  } catch (...) {
    // The updated copy, if any, starts at the next launch; nothing to tell anyone now.
  }
}
