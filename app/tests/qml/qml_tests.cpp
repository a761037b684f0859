// Runs the QML suites (qml/tst_*.qml) against the application's QML module.

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

#include "AccessibilityProbe.h"
#include "ImageServer.h"
#include "ModelFixture.h"
#include "SettingsFixture.h"

Q_IMPORT_QML_PLUGIN(Zembrot_PelloPlugin)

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
  }

 private:
  QTemporaryDir cacheHome_;
};

QUICK_TEST_MAIN_WITH_SETUP(pello_qml, Setup)
#include "qml_tests.moc"
