// The seam to the account kit: which configuration the kit gets from the bundle and the
// environment, and which item store holds its secrets, checked against a real Secret
// Service with secret-tool. Run through with-keyring.sh, never directly.

#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

#include "TestSuites.h"
#include "PelloEnvironment.h"
#include "TestSupport.h"

namespace kit = zembrot::kit;

namespace {

// The kit's keys as a release build carries them.
FakeBundle kitBundle(bool withTeamAndKeys) {
  FakeBundle bundle;
  bundle.set("ZembrotAPIURL", "https://a.example")
      .set("ZembrotProductID", "pello")
      .set("ZembrotOAuthClientID", "pello-desktop")
      .set("ZembrotOAuthRedirectURI", "zembrot-pello:/oauth/callback");
  // The override case gets a configuration without the team and the update keys; only the two
  // token cases ask for them.
  if (withTeamAndKeys)
    bundle.set("ZembrotPelloTeamID", "TEAM1")
        .set("ZembrotPelloUpdateKeys", plistKeys({{"p", "ed25519", "k"}}));
  return bundle;
}

// Items `secret-tool search --all service S` lists.
int keyringItems(const std::string& service) {
  QProcess tool;
  tool.start("secret-tool", {"search", "--all", "service", QString::fromStdString(service)});
  // False means that the tool could not start or took over 30 seconds. The answer -1 equals
  // neither count the test compares with, so a broken tool fails the test instead of looking like
  // an empty keyring.
  if (!tool.waitForFinished(30'000)) return -1;
  QString output = QString::fromUtf8(tool.readAllStandardOutput());
  int count = 0;
  // secret-tool heads each item it finds with the item's path in square brackets, so these lines
  // count the items. Empty output gives 0.
  for (const QString& line : output.split('\n'))
    if (line.startsWith('[')) ++count;
  return count;
}

}  // namespace

class KeyringSeamTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Any warning from Qt fails the test.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void seam_data() {
    QTest::addColumn<QString>("case_");
    QTest::newRow("Info without the kit's keys: no configuration, nothing logged") << "no-keys";
    QTest::newRow("a sandbox's API override becomes the kit's address and resource")
        << "override";
    QTest::newRow("sandboxed: tokens stay in memory, the keyring holds nothing") << "memory";
    QTest::newRow("not sandboxed: the keyring holds the item") << "keyring";
  }

  void seam() {
    QFETCH(QString, case_);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    std::filesystem::path homePath = home.path().toStdString();
    // The data folder lies in the temporary home and is passed in a map, so the process's own
    // environment stays as it is.
    EnvironmentMap environment{{"XDG_DATA_HOME", (homePath / "share").string()}};
    TestLogSink log;

    if (case_ == "no-keys") {
      FakeBundle bundle;
      // An address alone, without the product and OAuth keys, must not be enough for a
      // configuration.
      bundle.set("ZembrotAPIURL", "https://a.example");
      auto env = PelloEnvironment::current({"zembrot-pello", "--sandbox", "s"}, environment,
                                           bundle, homePath, homePath);
      // Drops what building the environment logged, so the size check below covers just the three
      // calls that follow.
      log.clear();
      QVERIFY(!env.accountConfiguration(bundle));
      QVERIFY(!env.accountKitParts(bundle));
      QVERIFY(!env.makeAccountKit(bundle));
      QCOMPARE(log.lines().size(), 0u);
    } else if (case_ == "override") {
      FakeBundle bundle = kitBundle(false);
      auto env = PelloEnvironment::current(
          {"zembrot-pello", "--sandbox", "s", "--api", "http://127.0.0.1:9"}, environment,
          bundle, homePath, homePath);
      auto configuration = env.accountConfiguration(bundle);
      QVERIFY(configuration);
      QCOMPARE(configuration->apiBaseURL.absoluteString(), "http://127.0.0.1:9");
      QCOMPARE(configuration->resource(), "http://127.0.0.1:9");
      // Without an override the Info address stays as written.
      auto plain = PelloEnvironment::current({"zembrot-pello", "--sandbox", "s"}, environment,
                                             bundle, homePath, homePath);
      QCOMPARE(plain.accountConfiguration(bundle)->apiBaseURL.absoluteString(),
               "https://a.example");
    } else {
      // Both token cases run here and differ only in the --sandbox argument, so a different count
      // in the keyring comes from that alone.
      bool sandboxed = case_ == "memory";
      FakeBundle bundle = kitBundle(true);
      std::vector<std::string> arguments{"zembrot-pello"};
      if (sandboxed) arguments.insert(arguments.end(), {"--sandbox", "s"});
      auto env = PelloEnvironment::current(arguments, environment, bundle, homePath, homePath);
      QCOMPARE(env.sandboxRoot.has_value(), sandboxed);
      auto parts = env.accountKitParts(bundle);
      QVERIFY(parts);
      QVERIFY(parts->transport);
      const std::string service = parts->configuration.keychainService;
      // The service has to be empty before the write, or the count after it would prove nothing.
      QCOMPARE(keyringItems(service), 0);
      std::string secret = "refresh-token-value";
      parts->store->setData(
          std::span(reinterpret_cast<const std::uint8_t*>(secret.data()), secret.size()),
          "oauth-tokens");
      // The store gives the item back in both cases. secret-tool, a separate process, then tells
      // where it went: 0 items when sandboxed, 1 when not.
      QVERIFY(parts->store->data("oauth-tokens"));
      QCOMPARE(keyringItems(service), sandboxed ? 0 : 1);
      // Leaves the service as empty as the check before the write needs it.
      parts->store->removeData("oauth-tokens");
    }
  }
};

PELLO_TEST_GUILESS_MAIN(KeyringSeamTest)
#include "keyring_seam.moc"
