/*
 * Connects the model's service slots to the real system: opening URLs, quitting apps, the login
 * item, network and power conditions, the file manager and the clock. Most slots are lambdas that
 * do their work when called, so building the services touches neither the autostart entry nor the
 * buses.
 */
#include "ModelServices.h"

#include <QDBusConnection>

#include "ChildProcess.h"
#include "FileManager.h"
#include "Log.h"
#include "ProcessList.h"

void SystemUrlOpener::open(const QUrl& url) {
  // Through xdg-open ourselves rather than QDesktopServices, whose child would inherit
  // our descriptors.
  if (auto failure = ChildProcess::startDetached(QStringLiteral("xdg-open"),
                                                 {url.toString(QUrl::FullyEncoded)}))
    Log::pello().error("Couldn't open " + url.toString(QUrl::FullyEncoded).toStdString() + ": " +
                       failure->toStdString());
}

ModelServices ModelServices::system() {
  ModelServices services;
  services.announcer = std::make_shared<SystemAnnouncer>();
  services.urlOpener = std::make_shared<SystemUrlOpener>();
  services.quitApp = [](const std::filesystem::path& path, bool sandboxed) {
    GracefulQuit::quit(path, sandboxed);
  };
  services.applyLoginItem = [](bool enabled, bool sandboxed) {
    LaunchAtLogin::apply(enabled, sandboxed);
  };
  // Reads the context anew on each call, so the answer follows the entry on disk.
  services.loginItemStatus = [] { return LaunchAtLogin::status(LaunchAtLogin::Context::current()); };
  services.conditionSources = [] {
    return ConditionSources{std::make_unique<SystemNetworkSource>(),
                            std::make_unique<PowerProfilesSource>(QDBusConnection::systemBus())};
  };
  // Captures its own shared pointer to the opener, not `services`, which is a local here.
  // `urlOpener` must therefore be set before this line, and replacing it later doesn't change the
  // fallback used here.
  services.showInFiles = [opener = services.urlOpener](const QString& path) {
    FileManager::showItem(path, QDBusConnection::sessionBus(), *opener);
  };
  services.now = [] { return Clock::now(); };
  return services;
}
