// The central model over the real engine and the development backend, the engine checking
// over and over: a setting, an app's override and a menu-bar preference each return to
// the event loop before anything reaches the engine or the disk, show the new value at
// once, and after quit the saved files hold the last value.

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <thread>

#include "TestSuites.h"
#include "EngineStartup.h"
#include "InterfaceStore.h"
#include "PelloEnvironment.h"
#include "PelloModel.h"
#include "SerialWorker.h"
#include "SystemPermissions.h"
#include "TestSupport.h"

namespace {

// A task that keeps a worker busy until it is let go: whatever is posted after it waits.
// Calls that return while it holds could not have waited on what they handed over.
class WorkerGate {
 public:
  explicit WorkerGate(SerialWorker& worker) {
    worker.post([this] {
      std::unique_lock guard(lock_);
      opened_.wait(guard, [this] { return open_; });
    });
  }
  ~WorkerGate() { open(); }
  void open() {
    {
      std::lock_guard guard(lock_);
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable opened_;
  bool open_ = false;
};

// The engine asked for a check again and again, from a thread of its own, as a busy
// background loop would.
class CheckingLoop {
 public:
  explicit CheckingLoop(std::shared_ptr<pello::PelloEngineProtocol> engine)
      : thread_([this, engine] {
          while (!stop_) {
            engine->checkForUpdates();
            while (!stop_ && engine->snapshot().updates.checking) std::this_thread::yield();
          }
        }) {}
  ~CheckingLoop() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace

class BackgroundSavesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void callsReturnAtOnceAndTheFilesKeepTheLastValue() {
    const QString backend = qEnvironmentVariable("PELLO_DEV_BACKEND");
    QVERIFY2(QFile::exists(backend), "run through CTest, which names the development backend");
    QTemporaryDir temp;
    const QString demo = temp.path() + "/demo";
    QProcess make;
    make.start(backend, {"demo", "--out", demo});
    QVERIFY(make.waitForFinished(60'000));
    QCOMPARE(make.exitCode(), 0);
    QProcess serve;
    serve.start(backend, {"serve", "--root", demo});
    QVERIFY(serve.waitForReadyRead(60'000));
    const QString origin = QString::fromUtf8(serve.readLine()).trimmed();

    const std::filesystem::path sandbox = (temp.path() + "/sandbox").toStdString();
    const std::vector<std::string> arguments = {
        "zembrot-pello", "--sandbox", sandbox.string(), "--api", origin.toStdString(),
        "--keys",        (demo + "/trusted-keys.json").toStdString()};
    FakeBundle bundle;
    const PelloEnvironment environment = PelloEnvironment::current(
        arguments, processEnvironment(), bundle, QDir::homePath().toStdString(),
        std::filesystem::current_path());
    const pello::PelloConfig config = environment.engineConfig(QLocale());

    struct Row {
      const char* name;
      // Sets the value to `on`, through the model as a screen would.
      std::function<void(PelloModel&, bool on)> set;
      // The value as the model shows it now.
      std::function<bool(const PelloModel&)> shown;
      // The value the files hold, read after quit.
      std::function<bool(const pello::PelloSettings&, const InterfaceState&)> saved;
    };
    const std::vector<Row> rows{
        {"a setting",
         [](PelloModel& model, bool on) { model.setSetting("notifications", on); },
         [](const PelloModel& model) { return model.snapshot().settings.notifications; },
         [](const pello::PelloSettings& settings, const InterfaceState&) {
           return settings.notifications;
         }},
        {"an app's override",
         [](PelloModel& model, bool on) { model.setAutomaticUpdates("atlas", on); },
         [](const PelloModel& model) {
           const auto* entry = model.snapshot().settings.app("atlas");
           return entry && entry->automaticUpdates ? *entry->automaticUpdates
                                                   : model.snapshot().settings.automaticUpdates;
         },
         [](const pello::PelloSettings& settings, const InterfaceState&) {
           const auto* entry = settings.app("atlas");
           return entry && entry->automaticUpdates ? *entry->automaticUpdates
                                                   : settings.automaticUpdates;
         }},
        {"the menu-bar preference",
         [](PelloModel& model, bool on) { model.setShowsInMenuBar(on); },
         [](const PelloModel& model) { return model.showsInMenuBar(); },
         [](const pello::PelloSettings&, const InterfaceState& state) {
           return state.showsInMenuBar;
         }},
    };
    for (const Row& row : rows) {
      std::filesystem::remove_all(sandbox);
      auto engine = makePelloEngine(config);
      auto worker = std::make_shared<SerialWorker>("saves-test");
      ModelServices services;
      services.worker = worker;
      auto model = std::make_unique<PelloModel>(
          engine, nullptr, environment, InterfaceStore(environment.dataDirectory), nullptr,
          std::make_shared<PreviewPermissions>(), services);
      model->start();
      QTRY_VERIFY2_WITH_TIMEOUT(model->snapshot().catalog.fetchedAt.has_value(), row.name,
                                60'000);
      {
        CheckingLoop checks(engine);
        WorkerGate gate(*worker);
        // Off, on, off: with the worker held, each call could only return by leaving its
        // work to the worker; the screens see each value at once.
        for (bool on : {false, true, false}) {
          row.set(*model, on);
          QVERIFY2(row.shown(*model) == on, row.name);
        }
        // Nothing reached the engine or the disk from the main thread: both still hold the
        // value from before (every row starts from true).
        QVERIFY2(row.saved(engine->settings(), InterfaceStore(environment.dataDirectory).load()),
                 row.name);
        gate.open();
        // Every refresh that comes in meanwhile keeps showing the last value.
        worker->flush();
        QVERIFY2(!row.shown(*model), row.name);
      }
      // Quit: the model waits for its writes, the engine goes.
      model->stop();
      model.reset();
      engine.reset();

      auto reread = makePelloEngine(config);
      const InterfaceState state = InterfaceStore(environment.dataDirectory).load();
      QVERIFY2(!row.saved(reread->settings(), state), row.name);
    }
    serve.terminate();
    serve.waitForFinished();
  }
};

PELLO_TEST_GUILESS_MAIN(BackgroundSavesTest)
#include "background_saves_test.moc"
