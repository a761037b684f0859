// Runs the QML suites (qml/tst_*.qml) against the application's QML module.

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include "AccessibilityProbe.h"
#include "Appearance.h"
#include "ImageServer.h"
#include "ModelFixture.h"
#include "SettingsFixture.h"

Q_IMPORT_QML_PLUGIN(Zembrot_PelloPlugin)

// Light or dark for the suites, as the screenshot harness sets it.
class AppearanceSwitch : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  Q_INVOKABLE void setDark(bool dark) { Appearance::instance().setDark(dark); }
};

class Setup : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) {
    engine->addImportPath(":/");
    // The image pipeline's disk cache goes to a folder of this run's own.
    if (cacheHome_.isValid()) qputenv("XDG_CACHE_HOME", cacheHome_.path().toLocal8Bit());
    qmlRegisterType<ImageServer>("Zembrot.Pello.Test", 1, 0, "ImageServer");
    qmlRegisterType<ModelFixture>("Zembrot.Pello.Test", 1, 0, "ModelFixture");
    qmlRegisterType<FallbackModelFixture>("Zembrot.Pello.Test", 1, 0, "FallbackModelFixture");
    qmlRegisterType<AccessibilityProbe>("Zembrot.Pello.Test", 1, 0, "AccessibilityProbe");
    qmlRegisterType<SettingsFixture>("Zembrot.Pello.Test", 1, 0, "SettingsFixture");
    qmlRegisterSingletonInstance("Zembrot.Pello.Test", 1, 0, "AppearanceSwitch", &appearance_);
  }

 private:
  QTemporaryDir cacheHome_;
  AppearanceSwitch appearance_;
};

QUICK_TEST_MAIN_WITH_SETUP(pello_qml, Setup)
#include "qml_tests.moc"
