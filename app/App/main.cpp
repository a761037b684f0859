// For now the process builds its start-up configuration and its engine (the fallback when
// the engine can't be built) and shows the first window.

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Bundle.h"
#include "EngineStartup.h"
#include "Placeholder.h"
#include "PelloEnvironment.h"

extern char** environ;

Q_IMPORT_QML_PLUGIN(Zembrot_PelloPlugin)

namespace {

EnvironmentMap processEnvironment() {
  EnvironmentMap map;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    map.emplace(std::string(text.substr(0, equals)), std::string(text.substr(equals + 1)));
  }
  return map;
}

}  // namespace

int main(int argc, char** argv) {
  // Read before Qt takes its own options out of argv.
  std::vector<std::string> arguments(argv, argv + argc);
  EnvironmentMap environment = processEnvironment();

  QApplication application(argc, argv);
  QApplication::setApplicationName("Zembrot");
  QApplication::setOrganizationName("Zembrot");
  QApplication::setDesktopFileName("zembrot-pello");
  QApplication::setFont(QFont("Inter", 10));
  QQuickStyle::setStyle("Basic");

  std::optional<std::string> appImage;
  if (auto found = environment.find("APPIMAGE"); found != environment.end())
    appImage = found->second;
  AppBundle bundle(QCoreApplication::applicationFilePath().toStdString(), appImage);

  PelloEnvironment pelloEnvironment = PelloEnvironment::current(
      arguments, environment, bundle, QDir::homePath().toStdString(),
      std::filesystem::current_path());
  auto engine = startEngine(pelloEnvironment.engineConfig(QLocale()));

  QQmlApplicationEngine qml;
  qml.setInitialProperties(placeholderProperties(engine->snapshot()));
  qml.load(QUrl("qrc:/Zembrot/Pello/Main.qml"));
  if (qml.rootObjects().isEmpty()) return EXIT_FAILURE;
  return QApplication::exec();
}
