// The installed desktop entry and the icon theme agree with the application: one desktop
// file id names the entry, its icon, the application's windows and the notifications, and
// a real lookup in the installed hicolor theme finds the icon at every fixed size.

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>

#include "TestSuites.h"
#include "AppIdentity.h"
#include "TestSupport.h"

class DesktopIdentityTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void theEntryTheIconAndTheApplicationAgree() {
    const QString prefix = qEnvironmentVariable("PELLO_DESKTOP_PREFIX");
    QVERIFY2(!prefix.isEmpty(), "run through CTest, which installs the desktop files first");
    const QString id = QString::fromLatin1(AppIdentity::desktopId);
    const QString entry = prefix + "/share/applications/" + id + ".desktop";
    QVERIFY2(QFileInfo::exists(entry), qPrintable(entry));
    QCOMPARE(QProcess::execute("desktop-file-validate", {entry}), 0);

    const std::string text = readFile(entry.toStdString());
    QRegularExpression iconLine("^Icon=(.*)$", QRegularExpression::MultilineOption);
    const QString icon = iconLine.match(QString::fromStdString(text)).captured(1);
    QCOMPARE(icon, id);

    // The prefix's icons beside the system's, whose hicolor index names the folders.
    QIcon::setThemeSearchPaths({prefix + "/share/icons", "/usr/share/icons"});
    QIcon::setThemeName("hicolor");
    const QIcon found = QIcon::fromTheme(icon);
    QVERIFY(!found.isNull());
    QCOMPARE(found.name(), id);
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
      QVERIFY2(found.availableSizes().contains(QSize(size, size)), qPrintable(QString::number(size)));
    for (const QString& glyph : {id + "-symbolic", id + "-attention-symbolic"})
      QVERIFY2(!QIcon::fromTheme(glyph).isNull(), qPrintable(glyph));

    AppIdentity::apply();
    QCOMPARE(QGuiApplication::desktopFileName(), id);
    QCOMPARE(QGuiApplication::windowIcon().name(), id);
    QVERIFY(!QGuiApplication::windowIcon().pixmap(48).isNull());
  }

  // A copy that isn't installed still has its own icon for its windows.
  void withoutAnInstalledThemeTheBundledIconServes() {
    QIcon::setThemeSearchPaths({});
    QVERIFY(!AppIdentity::windowIcon().isNull());
    QVERIFY(!AppIdentity::windowIcon().pixmap(48).isNull());
  }
};

PELLO_TEST_MAIN(DesktopIdentityTest)
#include "desktop_identity_test.moc"
