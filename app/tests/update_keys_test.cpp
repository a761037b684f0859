// Trusted update keys from Info.plist values and from a sandbox's key file.

#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "TestSuites.h"
#include "PelloEnvironment.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

// Checks which update keys PelloEnvironment accepts from three sources: a parsed JSON value, the
// same list read from a property list, and keys/keys.json under a sandbox folder. keys_data()
// gives each row a source, a text and the expected keys; keys() turns the text into that source's
// form, collects the keys and compares them as one summary text. Each row also requires an empty
// log, so refused input must be dropped without a message.
class UpdateKeysTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Any warning from Qt fails the test.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void keys_data() {
    QTest::addColumn<QString>("source");  // "json", "plist" or "file"
    QTest::addColumn<QString>("text");    // the JSON text; "missing" for no value or file
    QTest::addColumn<QString>("expected");
    // Of these five entries two survive: p, and q despite its extra member x. r has a scheme that
    // is not accepted, n has a number as its key and s has no scheme, so each is left out without
    // harming its neighbours.
    const QString mixed =
        R"([{"productId":"p","scheme":"ed25519","publicKey":"k"},)"
        R"({"productId":"r","scheme":"rsa","publicKey":"k"},)"
        R"({"productId":"n","scheme":"ed25519","publicKey":5},)"
        R"({"productId":"q","scheme":"minisign","publicKey":"m","x":1},)"
        R"({"productId":"s","publicKey":"k"}])";
    QTest::newRow("no value") << "json" << "missing" << "";
    QTest::newRow("a dictionary") << "json" << R"({"productId":"p"})" << "";
    QTest::newRow("a list with a number") << "json" << "[1]" << "";
    // An element that is no dictionary voids the whole list, good key included, while a faulty
    // dictionary costs just itself.
    QTest::newRow("one good key beside a number")
        << "json" << R"([{"productId":"p","scheme":"ed25519","publicKey":"k"},1])" << "";
    QTest::newRow("unknown scheme, non-text key, extra member, missing scheme")
        << "json" << mixed << "p/ed25519/k,q/minisign/m";
    QTest::newRow("scheme case matters")
        << "json" << R"([{"productId":"p","scheme":"Ed25519","publicKey":"k"}])" << "";
    QTest::newRow("the same rule over a property list") << "plist" << mixed
                                                        << "p/ed25519/k,q/minisign/m";
    QTest::newRow("a key file") << "file" << mixed << "p/ed25519/k,q/minisign/m";
    QTest::newRow("a missing key file") << "file" << "missing" << "";
    QTest::newRow("a key file holding [") << "file" << "[" << "";
    // A parser that kept one of the two productId members would find a good key here; the empty
    // result requires the file to be refused.
    QTest::newRow("a key file with a repeated member")
        << "file" << R"([{"productId":"p","productId":"p","scheme":"ed25519","publicKey":"k"}])"
        << "";
  }

  void keys() {
    QFETCH(QString, source);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    std::vector<pello::UpdateKey> keys;
    // Must exist before the keys are read, so that the check at the end sees what the reading
    // logged.
    TestLogSink log;
    if (source == "json") {
      if (text == "missing") {
        keys = PelloEnvironment::updateKeys(nullptr);
      } else {
        auto value = nlohmann::json::parse(text.toStdString());
        keys = PelloEnvironment::updateKeys(&value);
      }
    } else if (source == "plist") {
      // The plist form of the JSON: numbers stay numbers, so they are no text there either.
      std::string xml = "<plist><dict><key>k</key><array>";
      for (const auto& element : nlohmann::json::parse(text.toStdString())) {
        xml += "<dict>";
        // Names and texts go into the XML unescaped, so a plist row must hold no markup
        // characters.
        for (const auto& [key, value] : element.items())
          xml += "<key>" + key + "</key>" +
                 (value.is_string() ? "<string>" + value.get<std::string>() + "</string>"
                                    : "<integer>" + value.dump() + "</integer>");
        xml += "</dict>";
      }
      xml += "</array></dict></plist>";
      auto dictionary = zembrot::kit::readPropertyListDictionary(xml);
      QVERIFY(dictionary);
      nlohmann::json value = jsonValue(dictionary->at("k"));
      keys = PelloEnvironment::updateKeys(&value);
    } else {
      QTemporaryDir temp;
      fs::path root = temp.path().toStdString();
      if (text != "missing") {
        fs::create_directories(root / "keys");
        // The temporary stream is closed at the end of this statement, so the text is written out
        // before the environment reads it.
        std::ofstream(root / "keys" / "keys.json") << text.toStdString();
      }
      FakeBundle bundle;
      auto env = PelloEnvironment::current({"zembrot-pello", "--sandbox", root.string()},
                                           {{"XDG_DATA_HOME", (root / "share").string()}},
                                           bundle, root, root);
      keys = env.trustedKeys;
    }
    QCOMPARE(QString::fromStdString(describe(keys)), expected);
    QCOMPARE(log.lines().size(), 0u);
  }
};

PELLO_TEST_GUILESS_MAIN(UpdateKeysTest)
#include "update_keys_test.moc"
