// The start-up configuration from the command line, the environment and the bundle.

#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "TestSuites.h"
#include "PelloEnvironment.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// Turns the variant into text that a table cell can hold: a required identity TEAM1 gives
// "required(TEAM1)", and a signing setting that isn't "required" gives "skip".
std::string describe(const pello::CodeSigning& signing) {
  if (auto* required = std::get_if<pello::code_signing::required>(&signing))
    return "required(" + required->identity + ")";
  return "skip";
}

// An empty optional reads "none", which keeps it apart from one that holds an empty string and so
// reads as nothing at all.
template <class T>
std::string describe(const std::optional<T>& value) {
  if (!value) return "none";
  // Chosen at compile time: a path is written out as its string, and other types must convert to
  // std::string by themselves.
  if constexpr (std::is_same_v<T, fs::path>)
    return value->string();
  else
    return *value;
}

}  // namespace

// Table-driven: the _data slots fill the rows and the slot of the same name runs once per row. The
// rows hold placeholders for the test's folders, which expand() fills in just before use. QTest
// runs initTestCase() first, so root_ is set by then.
class EnvironmentTest : public QObject {
  Q_OBJECT

  QTemporaryDir temp_;
  // The path of temp_ as a string, set in initTestCase(). The folder itself goes when temp_ is
  // destroyed.
  std::string root_;

  // "$T", "$HOME" and "$CWD" in a table cell name the test's folders.
  QString expand(QString text) const {
    QString t = QString::fromStdString(root_);
    // The parameter is a copy, so replacing in place leaves the table's cell alone.
    // "sandbox=$HOME/s" becomes "sandbox=<root>/home/s".
    return text.replace("$HOME", t + "/home").replace("$CWD", t + "/cwd").replace("$T", t);
  }
  // Keeps the order and the number of entries, so a flag's value still follows its flag.
  std::vector<std::string> expand(const QStringList& list) const {
    std::vector<std::string> result;
    for (const auto& item : list) result.push_back(expand(item).toStdString());
    return result;
  }

 private Q_SLOTS:
  // Any warning from Qt fails the test.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void initTestCase() {
    // On failure QVERIFY returns here, before an empty root_ could make the folders below land at
    // the top of the file system.
    QVERIFY(temp_.isValid());
    root_ = temp_.path().toStdString();
    // "sb/keys" needs both levels made, hence create_directories.
    for (const char* folder : {"home", "cwd", "opt", "sb/keys"})
      fs::create_directories(fs::path(root_) / folder);
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // file is whole before a test reads it. The row with --sandbox $T/sb expects this key as
    // f/minisign/fk.
    std::ofstream(fs::path(root_) / "sb/keys/keys.json")
        << R"([{"productId":"f","scheme":"minisign","publicKey":"fk"}])";
  }

  // A row's "expected" lists just the fields it cares about; current() doesn't check the others.
  void current_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QStringList>("info");  // "Key=Value"; "keys" adds p/ed25519/k
    QTest::addColumn<QStringList>("expected");

    // What Info holds in a build that runs outside a sandbox. Rows that take the identity or the
    // usable key away expect the default sandbox instead.
    const QStringList teamAndKeys{"ZembrotPelloTeamID=TEAM1", "keys"};
    QTest::newRow("--sandbox without a value falls through to ZEMBROT_PELLO_ROOT")
        << QStringList{"--sandbox"} << QStringList{"ZEMBROT_PELLO_ROOT=/r"} << teamAndKeys
        << QStringList{"sandbox=/r", "data=/r/data", "handshake=/r/handshake", "signing=skip",
                       "log="};
    // The data folder follows the sandbox: $HOME/s leads to $HOME/s/data.
    QTest::newRow("--sandbox ~/s is in the home folder")
        << QStringList{"--sandbox", "~/s"} << QStringList{} << teamAndKeys
        << QStringList{"sandbox=$HOME/s", "data=$HOME/s/data"};
    QTest::newRow("--sandbox ~ is the home folder")
        << QStringList{"--sandbox", "~"} << QStringList{} << teamAndKeys
        << QStringList{"sandbox=$HOME"};
    QTest::newRow("--sandbox rel is in the current folder")
        << QStringList{"--sandbox", "rel"} << QStringList{} << teamAndKeys
        << QStringList{"sandbox=$CWD/rel"};
    // The flag wins over the variable before its value is parsed, so the fall-back goes on to Info
    // and not back to the variable. The address keeps its trailing slash here; engineConfig() is
    // what strips it.
    QTest::newRow("an unparsable --api hides ZEMBROT_API_URL; Info's address is used")
        << QStringList{"--sandbox", "s", "--api", "a b"}
        << QStringList{"ZEMBROT_API_URL=http://127.0.0.1:9"}
        << QStringList{"ZembrotAPIURL=https://info.example/"}
        << QStringList{"api=https://info.example/"};
    QTest::newRow("an unparsable --api without an Info address: the local endpoint")
        << QStringList{"--sandbox", "s", "--api", "a b"}
        << QStringList{"ZEMBROT_API_URL=http://127.0.0.1:9"} << QStringList{}
        << QStringList{"api=http://127.0.0.1:8787", "accounts=http://127.0.0.1:5173"};
    QTest::newRow("in a sandbox the variables choose the addresses")
        << QStringList{"--sandbox", "s"}
        << QStringList{"ZEMBROT_API_URL=http://127.0.0.1:9",
                       "ZEMBROT_ACCOUNTS_URL=http://127.0.0.1:10"}
        << QStringList{"ZembrotAPIURL=https://info.example"}
        << QStringList{"api=http://127.0.0.1:9", "accounts=http://127.0.0.1:10"};
    // Without --sandbox, and with an identity and a key in Info, the three flags and both
    // variables must have no effect. The accounts address is the local one because Info names
    // none, and the data goes below XDG_DATA_HOME, which current() sets to $T/share.
    QTest::newRow("a release build ignores flags and variables")
        << QStringList{"--api", "http://127.0.0.1:9", "--accounts", "http://127.0.0.1:10",
                       "--keys", "$T/sb/keys/keys.json"}
        << QStringList{"ZEMBROT_API_URL=http://127.0.0.1:9",
                       "ZEMBROT_ACCOUNTS_URL=http://127.0.0.1:10"}
        << (teamAndKeys + QStringList{"ZembrotAPIURL=https://api.example",
                                      "CFBundleShortVersionString=3.1.0"})
        << QStringList{"sandbox=none", "api=https://api.example",
                       "accounts=http://127.0.0.1:5173", "keys=p/ed25519/k",
                       "signing=required(TEAM1)", "data=$T/share/Zembrot/Pello",
                       "handshake=none", "pelloPath=$T/opt/app", "version=3.1.0", "log="};
    // The one row that expects a log line. Info has no version either, which gives 0.0.0.
    QTest::newRow("an empty team identity works in the default sandbox")
        << QStringList{} << QStringList{}
        << QStringList{"ZembrotPelloTeamID=", "keys"}
        << QStringList{"sandbox=$T/share/Zembrot Development/Sandbox",
                       "data=$T/share/Zembrot Development/Sandbox/data", "signing=skip",
                       "version=0.0.0",
                       "log=Not a Developer ID build: working in the sandbox at "
                       "$T/share/Zembrot Development/Sandbox"};
    // The identity is there, but the "rsa" key is dropped, and having no key left is enough to end
    // up in the default sandbox.
    QTest::newRow("keys of unknown schemes only count as no keys")
        << QStringList{} << QStringList{}
        << QStringList{"ZembrotPelloTeamID=TEAM1", "rsa-keys"}
        << QStringList{"sandbox=$T/share/Zembrot Development/Sandbox", "keys="};
    // Info is complete here, so without the flag this would be the release case. The key comes
    // from the file in the sandbox although no --keys names it, and a sandbox asked for logs
    // nothing.
    QTest::newRow("an explicit sandbox drops Info's keys, signing and own path")
        << QStringList{"--sandbox", "$T/sb"} << QStringList{} << teamAndKeys
        << QStringList{"sandbox=$T/sb", "keys=f/minisign/fk", "signing=skip", "pelloPath=none",
                       "log="};
    // The same word serves as the value of --keys and as a flag. The empty key list shows that the
    // sandbox's own key file doesn't step in when --keys names something unusable.
    QTest::newRow("--relaunched as the value of --keys still counts")
        << QStringList{"--sandbox", "$T/sb", "--keys", "--relaunched"} << QStringList{}
        << teamAndKeys << QStringList{"relaunched=true", "moved=false", "keys="};
    QTest::newRow("--moved anywhere counts")
        << QStringList{"--moved"} << QStringList{} << teamAndKeys
        << QStringList{"relaunched=false", "moved=true"};
  }

  // Builds the inputs from the row, makes one call, flattens the result into named strings and
  // compares the fields the row lists.
  void current() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, variables);
    QFETCH(QStringList, info);
    QFETCH(QStringList, expected);

    // The first entry stands for the program's path; the rows give only what follows it.
    std::vector<std::string> argv{"/opt/app/bin/zembrot-pello"};
    for (auto& argument : expand(arguments)) argv.push_back(argument);
    // Set for each row, so that the default folders land in the test's folder and not in the
    // user's. A row could replace it by naming the variable itself.
    EnvironmentMap environment{{"XDG_DATA_HOME", root_ + "/share"}};
    for (const auto& variable : expand(variables)) {
      // Splits at the first "=", so later ones stay in the value: "ZEMBROT_PELLO_ROOT=/r" splits
      // at 18 into the name and "/r". An entry must contain "=", or the whole text becomes both
      // name and value.
      auto equals = variable.find('=');
      environment[variable.substr(0, equals)] = variable.substr(equals + 1);
    }
    FakeBundle bundle;
    bundle.location = fs::path(root_) / "opt" / "app";
    // These entries aren't expanded: a "$T" in the info column would stay as written.
    for (const auto& entry : info) {
      if (entry == "keys")
        bundle.set("ZembrotPelloUpdateKeys", plistKeys({{"p", "ed25519", "k"}}));
      else if (entry == "rsa-keys")
        bundle.set("ZembrotPelloUpdateKeys", plistKeys({{"p", "rsa", "k"}}));
      else
        bundle.set(entry.section('=', 0, 0).toStdString(), entry.section('=', 1).toStdString());
    }
    FakeFileAccess files;
    // Makes the folder that holds the bundle writable, not the bundle itself.
    files.writable.insert(fs::path(root_) / "opt");

    // Must exist before the call below, whose log lines it collects without being passed in.
    TestLogSink log;
    auto env = PelloEnvironment::current(argv, environment, bundle,
                                         fs::path(root_) / "home", fs::path(root_) / "cwd",
                                         files);
    std::string lines;
    // Joined with "|", so a second, unexpected line shows up as a difference.
    for (const auto& line : log.lines()) lines += (lines.empty() ? "" : "|") + line;

    // The names on the left are the ones a row may use in "expected".
    std::map<std::string, std::string> actual{
        {"sandbox", describe(env.sandboxRoot)},
        {"data", env.dataDirectory.string()},
        {"handshake", describe(env.handshakeDirectory)},
        {"api", env.apiURL.toString().toStdString()},
        {"accounts", env.accountsURL.toString().toStdString()},
        {"signing", describe(env.codeSigning)},
        {"keys", describe(env.trustedKeys)},
        {"pelloPath", describe(env.pelloPath)},
        {"version", env.pelloVersion},
        {"relaunched", env.relaunched ? "true" : "false"},
        {"moved", env.moved ? "true" : "false"},
        {"log", lines},
    };
    for (const auto& check : expected) {
      std::string field = check.section('=', 0, 0).toStdString();
      // Checked first because actual[field] would add a missing name with an empty value, and a
      // misspelt field expected to be empty would pass.
      QVERIFY2(actual.contains(field), field.c_str());
      QCOMPARE(QString::fromStdString(actual[field]), expand(check.section('=', 1)));
    }
  }

  // The first three columns go in, the last three are what must come out.
  void engineConfig_data() {
    QTest::addColumn<QString>("api");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("osRelease");
    QTest::addColumn<QString>("apiUrl");
    QTest::addColumn<QString>("localeId");
    QTest::addColumn<QString>("systemVersion");
    // The encoding is dropped from the locale, the quotes from the version, and missing parts
    // become zero: "12" gives 12.0.0.
    QTest::newRow("trailing slash, LANG form, major only")
        << "http://127.0.0.1:8787/" << "en_US.UTF-8" << "NAME=\"Debian\"\nVERSION_ID=\"12\"\n"
        << "http://127.0.0.1:8787" << "en-US" << "12.0.0";
    QTest::newRow("C locale, major and minor")
        << "https://api.example//" << "C" << "VERSION_ID=14.5\n"
        << "https://api.example" << "en-US" << "14.5.0";
    // The parts are read as numbers, so "04" becomes 4. The path /v1 stays and only the slash
    // after it goes. The last line needs no line break.
    QTest::newRow("language and territory, full version")
        << "https://api.example/v1/" << "de_AT" << "VERSION_ID='22.04.3'"
        << "https://api.example/v1" << "de-AT" << "22.4.3";
    QTest::newRow("no VERSION_ID: unknown") << "https://api.example" << "fr_FR" << "ID=debian\n"
                                            << "https://api.example" << "fr-FR" << "";
    QTest::newRow("a VERSION_ID that isn't a number: unknown")
        << "https://api.example" << "fr_FR" << "ID=arch\nVERSION_ID=rolling\n"
        << "https://api.example" << "fr-FR" << "";
  }

  void engineConfig() {
    QFETCH(QString, api);
    QFETCH(QString, locale);
    QFETCH(QString, osRelease);
    // Filled by hand, so this tests the conversion apart from current(). Just the address, the
    // locale and the release text change from row to row.
    PelloEnvironment env;
    env.apiURL = QUrl(api);
    env.dataDirectory = "/d";
    env.sandboxRoot = "/s";
    env.handshakeDirectory = "/s/handshake";
    env.pelloVersion = "1.2.3";
    env.trustedKeys = {{"p", pello::SignatureScheme::minisign, "k"}};
    auto config = env.engineConfig(QLocale(locale), osRelease.toStdString());
    // QTEST compares with the current row's column of that name.
    QTEST(QString::fromStdString(config.apiUrl), "apiUrl");
    QTEST(QString::fromStdString(config.locale), "localeId");
    QTEST(QString::fromStdString(config.systemVersion), "systemVersion");
    QCOMPARE(config.platform, pello::Platform::linux);
    QCOMPARE(config.dataDir, "/d");
    QCOMPARE(config.handshakeDir, std::optional<std::string>("/s/handshake"));
    QCOMPARE(config.sandboxRoot, std::optional<std::string>("/s"));
    QCOMPARE(config.pelloVersion, "1.2.3");
    QVERIFY(config.trustedKeys == env.trustedKeys);
  }

  void canUpdateInPlace_data() {
    QTest::addColumn<QString>("bundle");    // may name a link made by the test
    QTest::addColumn<QString>("writable");  // the folder the fake file access allows
    QTest::addColumn<bool>("expected");
    // In each refused row up to the link, the folder is writable, so the refusal must come from
    // where the path lies and not from permissions.
    QTest::newRow("a removable volume") << "/Volumes/Zembrot/app" << "/Volumes/Zembrot" << false;
    QTest::newRow("a mounted medium") << "/media/usb/app" << "/media/usb" << false;
    QTest::newRow("a translocated copy")
        << "/private/var/AppTranslocation/x/d/app" << "/private/var/AppTranslocation/x/d"
        << false;
    QTest::newRow("a link into /run/media") << "$T/links/app" << "$T/links" << false;
    QTest::newRow("a writable folder") << "$T/opt/app" << "$T/opt" << true;
    // Differs from the row before only in the writable folder.
    QTest::newRow("a read-only folder") << "$T/opt/app" << "/elsewhere" << false;
    // The text starts with /media, but ".." leads back out to the test's folder, so comparing the
    // beginning alone would refuse it wrongly.
    QTest::newRow("a path through /media/.. is judged where it leads")
        << "/media/../$T/opt/app" << "/media/../$T/opt" << true;
  }

  void canUpdateInPlace() {
    QFETCH(QString, bundle);
    QFETCH(QString, writable);
    QFETCH(bool, expected);
    fs::path links = fs::path(root_) / "links";
    // This slot runs once per row, but the link can be made only once. symlink_status looks at the
    // link itself; following it to a target that doesn't exist would report nothing there, and the
    // second create_symlink would throw.
    if (!fs::exists(fs::symlink_status(links / "app"))) {
      fs::create_directories(links);
      fs::create_symlink("/run/media/user/stick/app", links / "app");
    }
    FakeFileAccess files;
    files.writable.insert(expand(writable).toStdString());
    QCOMPARE(PelloEnvironment::canUpdateInPlace(expand(bundle).toStdString(), files), expected);
  }
};

PELLO_TEST_GUILESS_MAIN(EnvironmentTest)
#include "environment_test.moc"
