// Runs the QML suites (qml/tst_*.qml) against the application's QML module.

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(Zembrot_PelloPlugin)

class Setup : public QObject {
  Q_OBJECT

 public Q_SLOTS:
  void qmlEngineAvailable(QQmlEngine* engine) { engine->addImportPath(":/"); }
};

QUICK_TEST_MAIN_WITH_SETUP(pello_qml, Setup)
#include "qml_tests.moc"
