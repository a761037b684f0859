// "interface.json": tolerant reading, moving an undecodable file aside, the exact bytes
// written, and a failed save.

#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestSuites.h"
#include "InterfaceStore.h"
#include "TestSupport.h"

namespace fs = std::filesystem;

namespace {

// What encoding a default state must give: nine keys in sorted order and no spaces. The onboarding
// step and the two quiet dates are unset, so their keys are left out rather than written as null.
const QString defaultsJSON =
    R"({"hasCompletedWelcome":false,"hasDismissedAdoptionNote":false,)"
    R"("hasRegisteredLoginItem":false,"notifiesInstalledUpdates":true,)"
    R"("pendingQuietUpdates":[],"recentUpdates":[],"remindedRestart":{},)"
    R"("showsInMenuBar":true,"stagedSince":{}})";

// The fractions .25, .5 and .125 are exact in binary, so both the text and the comparison after
// reading back can be exact. "z" is listed before "a" to show that the written order is sorted.
InterfaceState datedState() {
  InterfaceState state;
  state.hasCompletedWelcome = true;
  state.onboardingStep = OnboardingStep::notifications;
  state.recentUpdates = {{"p", "Päd", "1.0", "1.1", 1718000000.25}};
  state.stagedSince = {{"z", {"2.0", 1718000001.5}}, {"a", {"3.0", 17}}};
  state.remindedRestart = {{"z", "2.0"}};
  state.lastQuietNotificationAt = 1718000002.125;
  state.pendingQuietUpdates = {"Tally"};
  state.pendingQuietSince = 1718000003;
  return state;
}

// The bytes expected for datedState(). Whole seconds keep a decimal, so 17 becomes 17.0, nested
// objects are sorted too, and the ä in the name is written as it is, not escaped.
const QString datedJSON =
    R"({"hasCompletedWelcome":true,"hasDismissedAdoptionNote":false,)"
    R"("hasRegisteredLoginItem":false,"lastQuietNotificationAt":1718000002.125,)"
    R"("notifiesInstalledUpdates":true,"onboardingStep":"notifications",)"
    R"("pendingQuietSince":1718000003.0,"pendingQuietUpdates":["Tally"],)"
    R"("recentUpdates":[{"at":1718000000.25,"from":"1.0","name":"Päd","productId":"p","to":"1.1"}],)"
    R"("remindedRestart":{"z":"2.0"},"showsInMenuBar":true,)"
    R"("stagedSince":{"a":{"since":17.0,"version":"3.0"},"z":{"since":1718000001.5,"version":"2.0"}}})";

// Gives nothing for a missing file and for a folder. The folder needs its own check, since opening
// one for reading can succeed on Linux. An empty file gives an empty string, so it still counts as
// present.
std::optional<std::string> contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in || fs::is_directory(path)) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Qt runs store() once for each row of store_data(). Each run has its own temporary folder, so no
// row sees files another row left.
class InterfaceStoreTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Any warning from Qt fails the test.
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  void store_data() {
    QTest::addColumn<QString>("before");         // the file; "<none>", "<no folder>", "<dir>"
    QTest::addColumn<QString>("corruptBefore");  // "<none>" or its content
    QTest::addColumn<QString>("loaded");         // load()'s result, encoded; "" skips
    QTest::addColumn<QString>("save");           // "", "defaults" or "dated"
    QTest::addColumn<QString>("after");          // the file afterwards; "<none>" when absent
    QTest::addColumn<QString>("corruptAfter");
    QTest::addColumn<QString>("log");

    const QString none = "<none>";
    // In the "after" column it means that loading left the file's bytes untouched.
    const QString moved = "<moved>";  // the file's original content, in the corrupt slot
    QTest::newRow("no file: defaults, nothing written")
        << none << none << defaultsJSON << "" << none << none << "";
    QTest::newRow("{}: defaults with both true flags true")
        << "{}" << none << defaultsJSON << "" << "{}" << none << "";
    // A null reads as the default, so notifiesInstalledUpdates stays true, while the explicit
    // false is kept. Loading must not rewrite the file, or the unknown keys would be lost from it.
    QTest::newRow("false, null, an unknown step and unknown keys")
        << R"({"showsInMenuBar":false,"notifiesInstalledUpdates":null,"onboardingStep":"later",)"
           R"("hasCompletedWelcome":true,"future":{"x":[1,{"y":null}]},"recentUpdates":null})"
        << none
        << QString(defaultsJSON)
               .replace(R"("hasCompletedWelcome":false)", R"("hasCompletedWelcome":true)")
               .replace(R"("showsInMenuBar":true)", R"("showsInMenuBar":false)")
        << "" << moved << none << "";
    // The step is the lenient field: a number here is ignored, whereas a number for
    // hasCompletedWelcome in the rows below makes the whole file undecodable.
    QTest::newRow("a step that is no text reads as no step")
        << R"({"onboardingStep":5,"hasDismissedAdoptionNote":true})" << none
        << QString(defaultsJSON)
               .replace(R"("hasDismissedAdoptionNote":false)", R"("hasDismissedAdoptionNote":true)")
        << "" << moved << none << "";
    // Wrong types, a top level that is no object, entries lacking "at" or "since", and a cut-off
    // file. One bad field discards the whole file, so loading gives plain defaults.
    for (const char* bad : {R"({"hasCompletedWelcome":"yes"})", R"({"hasCompletedWelcome":1})",
                            R"([])",
                            R"({"recentUpdates":[{"productId":"p","name":"n","from":"1","to":"2"}]})",
                            R"({"stagedSince":{"p":{"version":"2"}}})",
                            R"({"remindedRestart":{"p":2}})", R"({"showsInMenuBar":true)"})
      QTest::newRow(qPrintable(QString("undecodable %1: moved aside").arg(bad)))
          << bad << none << defaultsJSON << "" << none << moved << "";
    // An earlier .corrupt file is never overwritten: "older" survives both the load and the save.
    QTest::newRow("undecodable with .corrupt taken: stays until the next save replaces it")
        << R"({"hasCompletedWelcome":"yes"})" << "older" << defaultsJSON << "defaults"
        << defaultsJSON << "older" << "";
    QTest::newRow("saving the defaults writes nine keys exactly")
        << none << none << "" << "defaults" << defaultsJSON << none << "";
    QTest::newRow("saving creates a missing folder")
        << "<no folder>" << none << "" << "defaults" << defaultsJSON << none << "";
    QTest::newRow("every field written sorted, dates as seconds with fractions")
        << none << none << "" << "dated" << datedJSON << none << "";
    // Loading logs nothing here; the single line comes from the save. 21 is EISDIR on Linux.
    QTest::newRow("a folder in the file's place: one line, no temporary file")
        << "<dir>" << none << defaultsJSON << "defaults" << none << none
        << "Couldn't save interface.json: Is a directory (os error 21)";
  }

  void store() {
    QFETCH(QString, before);
    QFETCH(QString, corruptBefore);
    QFETCH(QString, loaded);
    QFETCH(QString, save);
    QFETCH(QString, after);
    QFETCH(QString, corruptAfter);
    QFETCH(QString, log);

    QTemporaryDir temp;
    // A subfolder that QTemporaryDir doesn't create, so that "<no folder>" starts with it really
    // absent.
    fs::path folder = fs::path(temp.path().toStdString()) / "data";
    fs::path file = folder / "interface.json";
    fs::path corrupt = folder / "interface.json.corrupt";
    if (before != "<no folder>") fs::create_directories(folder);
    // Each stream is a temporary that closes at the end of its statement, so the bytes are in the
    // file before load() reads them.
    if (before == "<dir>")
      fs::create_directories(file);
    else if (before != "<none>" && before != "<no folder>")
      std::ofstream(file, std::ios::binary) << before.toStdString();
    if (corruptBefore != "<none>")
      std::ofstream(corrupt, std::ios::binary) << corruptBefore.toStdString();

    // Set up before the store is used, so that messages from both load() and save() are collected.
    TestLogSink sink;
    InterfaceStore store(folder);
    QCOMPARE(store.url(), file);
    InterfaceState state = store.load();
    if (!loaded.isEmpty()) QCOMPARE(QString::fromStdString(state.encode()), loaded);
    if (save == "defaults") store.save(InterfaceState{});
    if (save == "dated") {
      store.save(datedState());
      QVERIFY(store.load() == datedState());
    }

    // A failed check returns only from this lambda, so the checks after the call still run. For an
    // undecodable row, "<moved>" turns into the row's "before" text.
    auto expectFile = [&](const fs::path& path, const QString& expected) {
      QString want = expected == "<moved>" ? before : expected;
      auto got = contents(path);
      if (want == "<none>")
        QVERIFY2(!got, qPrintable(QString::fromStdString(path.filename().string())));
      else
        QCOMPARE(QString::fromStdString(got.value_or("<none>")), want);
    };
    if (before == "<dir>")
      QVERIFY(fs::is_directory(file));
    else
      expectFile(file, after);
    expectFile(corrupt, corruptAfter);

    QStringList lines;
    for (const auto& entry : sink.entries()) {
      lines << QString::fromStdString(entry.message);
      QCOMPARE(entry.level, zembrot::kit::LogLevel::error);
      QCOMPARE(entry.subsystem, "com.zembrot.Pello");
      QCOMPARE(entry.category, "app");
    }
    // An empty expectation means no entries at all; a second message would add a "|" and fail the
    // comparison.
    QCOMPARE(lines.join("|"), log);

    // Any other name is a leftover, such as a temporary file from a failed save. The check for the
    // folder comes first because iterating a missing one throws.
    if (fs::exists(folder))
      for (const auto& entry : fs::directory_iterator(folder)) {
        auto name = entry.path().filename().string();
        QVERIFY2(name == "interface.json" || name == "interface.json.corrupt", name.c_str());
      }
  }
};

PELLO_TEST_GUILESS_MAIN(InterfaceStoreTest)
#include "interface_store_test.moc"
