// The bundle stand-in: the Info.plist the build writes, and where the application lies.

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "TestSuites.h"
#include "PelloEnvironment.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

// Builds an AppBundle for an executable in several locations and compares the identifier, path,
// bundle flag and Info.plist values it reports with what each row expects. Qt Test pairs
// bundle_data() with bundle() by name: the first fills the table, then init() and bundle() run
// once per row. The `where` column picks the executable's prefix: the build's, the sample's, or a
// temporary one made for the row. The sample row goes further and feeds its bundle to
// PelloEnvironment, checking that the plist values arrive there intact.
class BundleTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Any warning from Qt fails the test.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void bundle_data() {
    QTest::addColumn<QString>("where");     // "build", "installed", "bare" or "sample"
    QTest::addColumn<QString>("appImage");  // "" when unset
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<QString>("path");      // "$PREFIX" is the executable's parent's parent
    QTest::addColumn<bool>("isAppBundle");
    QTest::newRow("the build tree") << "build" << "" << "com.zembrot.Pello" << "$PREFIX"
                                    << false;
    // Same executable as the row above: setting the AppImage alone changes the path to the image
    // file and turns the bundle flag on.
    QTest::newRow("an AppImage") << "build" << "/home/u/Apps/Zembrot.AppImage"
                                 << "com.zembrot.Pello" << "/home/u/Apps/Zembrot.AppImage"
                                 << true;
    QTest::newRow("installed outside the build tree")
        << "installed" << "" << "com.zembrot.Pello" << "$PREFIX" << true;
    // The flag stays true here, so being an app bundle must not depend on finding an Info.plist.
    QTest::newRow("no Info.plist: no identifier") << "bare" << "" << "" << "$PREFIX" << true;
    QTest::newRow("every value written, escaped, and read back")
        << "sample" << "" << "com.zembrot.Pello" << "$PREFIX" << false;
  }

  void bundle() {
    QFETCH(QString, where);
    QFETCH(QString, appImage);
    QFETCH(QString, identifier);
    QFETCH(QString, path);
    QFETCH(bool, isAppBundle);

    QTemporaryDir temp;
    fs::path executable = fs::path(pelloAppBinDir()) / "zembrot-pello";
    if (where == "sample") {
      executable = fs::path(pelloSamplePrefix()) / "bin" / "zembrot-pello";
    } else if (where != "build") {
      fs::path prefix = temp.path().toStdString();
      fs::create_directories(prefix / "bin");
      if (where == "installed") {
        fs::create_directories(prefix / "share/zembrot-pello");
        // `executable` still names the build's binary at this point, so its grandparent is the
        // build prefix to copy from; the reassignment below has to come after this.
        fs::copy_file(executable.parent_path().parent_path() / "share/zembrot-pello/Info.plist",
                      prefix / "share/zembrot-pello/Info.plist");
      }
      // No file is created at this path, so AppBundle has to work from the location alone.
      executable = prefix / "bin" / "zembrot-pello";
    }
    AppBundle bundle(executable, appImage.isEmpty() ? std::nullopt
                                                    : std::optional(appImage.toStdString()));
    // A missing identifier and an empty one compare equal here; the bare row is pinned down
    // further by the empty info() check below.
    QCOMPARE(QString::fromStdString(bundle.identifier().value_or("")), identifier);
    QString prefix = QString::fromStdString(executable.parent_path().parent_path().string());
    // replace() edits in place, hence the copy. With /tmp/x/bin/zembrot-pello, "$PREFIX" becomes
    // /tmp/x; the AppImage row has no placeholder and is compared as written.
    QCOMPARE(QString::fromStdString(bundle.path().string()), QString(path).replace("$PREFIX", prefix));
    QCOMPARE(bundle.isAppBundle(), isAppBundle);
    if (!identifier.isEmpty()) {
      QCOMPARE(bundle.infoString("CFBundleShortVersionString"), std::optional<std::string>(ZEMBROT_PELLO_VERSION));
      QCOMPARE(bundle.infoString("CFBundleExecutable"), std::optional<std::string>("zembrot-pello"));
      // Empty cache values leave their keys out rather than writing empty strings.
      QVERIFY(!bundle.info().contains("ZembrotPelloTeamID") ||
              !bundle.infoString("ZembrotPelloTeamID")->empty());
    } else {
      QVERIFY(bundle.info().empty());
    }
    if (where == "sample") {
      FakeFileAccess files;
      auto env = PelloEnvironment::current({"zembrot-pello"}, {{"XDG_DATA_HOME", "/x/share"}},
                                           bundle, "/x/home", "/x/home", files);
      QVERIFY(!env.sandboxRoot);
      QVERIFY(env.codeSigning == pello::CodeSigning(pello::code_signing::required{"TEAM <1>"}));
      // Vector equality also fixes the order of the keys, and the "&" in "k&1" must survive XML
      // escaping.
      QVERIFY((env.trustedKeys ==
               std::vector<pello::UpdateKey>{{"p", pello::SignatureScheme::ed25519, "k&1"},
                                             {"q", pello::SignatureScheme::minisign, "m"}}));
      QCOMPARE(env.apiURL.toString(), "https://api.example");
      QCOMPARE(env.accountsURL.toString(), "https://accounts.example");
      QCOMPARE(env.supportEmail, std::optional<std::string>("help@zembrot.example"));
      auto configuration = env.accountConfiguration(bundle);
      QVERIFY(configuration);
      QCOMPARE(configuration->productID, "pello");
      QCOMPARE(configuration->redirectURI.absoluteString(), "zembrot-pello:/oauth/callback");
    }
  }
};

PELLO_TEST_GUILESS_MAIN(BundleTest)
#include "bundle_test.moc"
