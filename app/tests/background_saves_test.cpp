// The central model over the real engine and the development backend, the engine checking
// over and over: a setting, an app's override and a menu-bar preference each return to
// the event loop before anything reaches the engine or the disk, show the new value at
// once, and after quit the saved files hold the last value. And Restart to Update while a
// check is writing its catalog: the main thread goes on, and the outcome comes after.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <mutex>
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

// A folder on a disk that holds some writes: opening a file in it whose name begins with
// `prefix` and ends with `suffix` waits until the test lets it go (the kernel keeps the
// opening thread in its open, through a fanotify permission event), and with it whatever
// the writer holds meanwhile. Every other open goes through at once. `limit` is a safety
// net: a hold that long is let go by itself, and noted. Needs CAP_SYS_ADMIN.
class HeldWrites {
 public:
  HeldWrites(const std::filesystem::path& folder, std::string prefix, std::string suffix,
             std::chrono::seconds limit)
      : prefix_(std::move(prefix)), suffix_(std::move(suffix)), limit_(limit) {
    fan_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_CLOEXEC);
    if (fan_ < 0) return;
    if (::fanotify_mark(fan_, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        folder.c_str()) != 0) {
      ::close(std::exchange(fan_, -1));
      return;
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { run(); });
  }
  ~HeldWrites() {
    if (thread_.joinable()) {
      {
        std::lock_guard guard(lock_);
        stopping_ = true;
      }
      wakeUp();
      thread_.join();
    }
    // Closing the group would let an open still waiting go on as well.
    if (fan_ >= 0) ::close(fan_);
    if (wake_ >= 0) ::close(wake_);
  }

  bool started() const { return fan_ >= 0; }
  int held() const {
    std::lock_guard guard(lock_);
    return static_cast<int>(held_.size());
  }
  // Whether the safety net let a hold go before the test did.
  bool ranOut() const {
    std::lock_guard guard(lock_);
    return ranOut_;
  }
  // Lets the held opens go, and every later one through.
  void release() {
    {
      std::lock_guard guard(lock_);
      open_ = true;
    }
    wakeUp();
  }

 private:
  void wakeUp() {
    const std::uint64_t one = 1;
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }
  void allow(int fd) {
    fanotify_response response{fd, FAN_ALLOW};
    (void)!::write(fan_, &response, sizeof response);
    ::close(fd);
  }
  bool wanted(int fd) const {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0) return false;
    const std::string name =
        std::filesystem::path(std::string(target, static_cast<std::size_t>(length))).filename();
    return name.starts_with(prefix_) && name.ends_with(suffix_);
  }
  void run() {
    std::optional<std::chrono::steady_clock::time_point> heldSince;
    for (;;) {
      {
        std::lock_guard guard(lock_);
        const bool ranOut =
            heldSince && std::chrono::steady_clock::now() - *heldSince >= limit_;
        if (open_ || stopping_ || ranOut) {
          for (int fd : std::exchange(held_, {})) allow(fd);
          heldSince.reset();
          if (ranOut && !open_) ranOut_ = open_ = true;
        }
        if (stopping_) return;
      }
      pollfd fds[] = {{fan_, POLLIN, 0}, {wake_, POLLIN, 0}};
      (void)::poll(fds, 2, heldSince ? 100 : -1);
      std::uint64_t count;
      (void)!::read(wake_, &count, sizeof count);
      alignas(fanotify_event_metadata) char buffer[4096];
      ssize_t left = ::read(fan_, buffer, sizeof buffer);
      if (left <= 0) continue;
      auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
      for (; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
        if (event->fd < 0) continue;
        std::lock_guard guard(lock_);
        if ((event->mask & FAN_OPEN_PERM) && !open_ && wanted(event->fd)) {
          held_.push_back(event->fd);
          if (!heldSince) heldSince = std::chrono::steady_clock::now();
        } else {
          allow(event->fd);
        }
      }
    }
  }

  std::string prefix_;
  std::string suffix_;
  std::chrono::seconds limit_;
  int fan_ = -1;
  int wake_ = -1;
  mutable std::mutex lock_;
  std::vector<int> held_;
  bool open_ = false;
  bool ranOut_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// The development backend serving its demo catalog, and a sandboxed environment over it.
struct DemoBackend {
  QTemporaryDir temp;
  QProcess serve;
  std::optional<PelloEnvironment> environment;

  bool start() {
    const QString backend = qEnvironmentVariable("PELLO_DEV_BACKEND");
    if (!QFile::exists(backend)) {
      qWarning("run through CTest, which names the development backend");
      return false;
    }
    const QString demo = temp.path() + "/demo";
    QProcess make;
    make.start(backend, {"demo", "--out", demo});
    if (!make.waitForFinished(60'000) || make.exitCode() != 0) return false;
    serve.start(backend, {"serve", "--root", demo});
    if (!serve.waitForReadyRead(60'000)) return false;
    const QString origin = QString::fromUtf8(serve.readLine()).trimmed();
    const std::vector<std::string> arguments = {
        "zembrot-pello", "--sandbox", sandbox().string(), "--api", origin.toStdString(),
        "--keys",        (demo + "/trusted-keys.json").toStdString()};
    FakeBundle bundle;
    environment = PelloEnvironment::current(arguments, processEnvironment(), bundle,
                                            QDir::homePath().toStdString(),
                                            std::filesystem::current_path());
    return true;
  }
  std::filesystem::path sandbox() const { return (temp.path() + "/sandbox").toStdString(); }
  ~DemoBackend() {
    serve.terminate();
    serve.waitForFinished();
  }
};

bool logged(const TestLogSink& log, std::string_view prefix) {
  return std::ranges::any_of(log.lines(),
                             [prefix](const std::string& line) { return line.starts_with(prefix); });
}

}  // namespace

class BackgroundSavesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void callsReturnAtOnceAndTheFilesKeepTheLastValue() {
    DemoBackend backend;
    QVERIFY(backend.start());
    const std::filesystem::path sandbox = backend.sandbox();
    const PelloEnvironment& environment = *backend.environment;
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
  }

  // Restart to Update takes the engine's writer lock and saves the library; a check holds
  // that lock while it writes the catalog it fetched. With the catalog's write held on its
  // way to the disk, the button's call leaves the main thread turning: a timer fires and the
  // pump hands over an event meanwhile. The engine's answer (nothing is staged for the app)
  // comes once the check is done, and the screens are refreshed after it.
  void restartToUpdateLeavesTheMainThreadTurningWhileACheckWrites() {
    DemoBackend backend;
    QVERIFY(backend.start());
    const PelloEnvironment& environment = *backend.environment;
    auto engine = makePelloEngine(environment.engineConfig(QLocale()));
    auto model = std::make_unique<PelloModel>(
        engine, nullptr, environment, InterfaceStore(environment.dataDirectory), nullptr,
        std::make_shared<PreviewPermissions>(), ModelServices());
    model->start();
    const auto stop = qScopeGuard([&] { model->stop(); });
    QTRY_VERIFY_WITH_TIMEOUT(model->snapshot().catalog.fetchedAt.has_value() &&
                                 !model->snapshot().updates.checking,
                             60'000);

    // Long enough for any machine: only a main thread that waits for the check waits it out.
    HeldWrites disk(environment.dataDirectory, "catalog.json.", ".tmp",
                    std::chrono::seconds(30));
    if (!disk.started()) QSKIP("holding a write takes CAP_SYS_ADMIN");
    engine->checkForUpdates();
    QTRY_VERIFY_WITH_TIMEOUT(disk.held() > 0, 60'000);

    TestLogSink log;
    bool timerFired = false, pumped = false;
    QObject receiver;
    QTimer::singleShot(0, &receiver, [&] { timerFired = disk.held() > 0; });
    connect(model.get(), &PelloModel::snapshotChanged, &receiver,
            [&] { pumped = pumped || disk.held() > 0; });
    model->restartToUpdate("atlas");
    // An event for the pump: the engine reports every change of the conditions.
    engine->setConditions(pello::SystemConditions{});
    QTRY_VERIFY_WITH_TIMEOUT(timerFired && pumped, 20'000);
    QVERIFY(!disk.ranOut());
    // The engine still waits for the check to write its catalog.
    QVERIFY(!logged(log, "Restart to update: "));

    QSignalSpy refreshed(model.get(), &PelloModel::snapshotChanged);
    disk.release();
    QTRY_VERIFY_WITH_TIMEOUT(logged(log, "Restart to update: "), 60'000);
    QTRY_VERIFY_WITH_TIMEOUT(refreshed.count() > 0, 20'000);
  }
};

PELLO_TEST_GUILESS_MAIN(BackgroundSavesTest)
#include "background_saves_test.moc"
