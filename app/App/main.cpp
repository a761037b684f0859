// The process entry: one copy per user, then the application's object graph, which runs
// in the tray and shows its main window when wanted. Closing the window never quits.

#include <zembrot/kit/web_authenticators.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "AppIdentity.h"
#include "Bundle.h"
#include "Log.h"
#include "PelloEnvironment.h"
#include "QuitSignals.h"
#include "SingleInstance.h"
#include "XdgPaths.h"

Q_IMPORT_QML_PLUGIN(Zembrot_PelloPlugin)


int main(int argc, char** argv) {
  // Read before Qt takes its own options out of argv.
  std::vector<std::string> arguments(argv, argv + argc);
  EnvironmentMap environment = processEnvironment();

  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName("Zembrot");
  QApplication::setOrganizationName("Zembrot");
  AppIdentity::apply();
  QApplication::setFont(QFont("Inter", 10));
  QQuickStyle::setStyle("Basic");

  std::optional<std::string> appImage;
  if (auto found = environment.find("APPIMAGE"); found != environment.end())
    appImage = found->second;
  AppBundle bundle(QCoreApplication::applicationFilePath().toStdString(), appImage);

  std::filesystem::path home = userHome(environment);
  if (home.empty()) home = QDir::homePath().toStdString();
  PelloEnvironment pelloEnvironment = PelloEnvironment::current(
      arguments, environment, bundle, home, std::filesystem::current_path());

  // The guard runs before any engine thread exists, so a second copy can simply end.
  QString callbackScheme;
  if (auto redirect = bundle.infoString("ZembrotOAuthRedirectURI"))
    callbackScheme = QUrl(QString::fromStdString(*redirect)).scheme();
  auto folder = SingleInstance::privateFolder(home);
  if (!folder) {
    Log::pello().error("Zembrot can't start: " + folder.error().toStdString());
    return EXIT_FAILURE;
  }
  SingleInstance instance(*folder, callbackScheme);
  QStringList argumentList;
  for (const std::string& argument : arguments) argumentList << QString::fromStdString(argument);
  switch (instance.claim(argumentList, pelloEnvironment.relaunched || pelloEnvironment.moved)) {
    case SingleInstance::Outcome::forwarded:
      return EXIT_SUCCESS;
    case SingleInstance::Outcome::failed:
      Log::pello().error("Zembrot can't start: " + instance.failure().toStdString());
      return EXIT_FAILURE;
    case SingleInstance::Outcome::first:
      break;
  }

  // The browser's sign-in redirect starts a later copy, which hands it over here.
  auto callbacks = std::make_shared<zembrot::kit::CallbackSource>();
  instance.forwardCallbacks(callbacks);

  QuitSignals quitSignals;
  // Made after the guard and so ended before it: the lock that keeps the next copy waiting
  // goes only once this copy's engine has ended, whatever its quit has to finish.
  AppDelegate delegate(pelloEnvironment, bundle, arguments, callbacks);
  QObject::connect(&instance, &SingleInstance::activateRequested, &delegate,
                   &AppDelegate::showWindow);
  // The next copy may start while this one finishes its quit: it is answered no more, so it
  // waits to become the copy instead of handing its callback to one that won't read it.
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &instance,
                   &SingleInstance::stopAnswering);
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &delegate,
                   &AppDelegate::terminate);
  QObject::connect(&instance, &SingleInstance::replaced, &application, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  delegate.finishLaunching(QGuiApplication::platformName() != "offscreen");
  int status = QApplication::exec();
  delegate.terminate();
  return status;
}
