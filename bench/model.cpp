// The central model on the QtCore layer. A refresh followed by one read of every derived
// list, with 500 apps, against copying the snapshot's apps (QML reads the lists several
// times per refresh); main-thread time per queued `progress` event through the real pump,
// against a bare queued call (no snapshot is read for them); the main thread's share of a
// second in which a download reports 1,000 times, with 100 installed apps; saving
// "interface.json" with 1,000 recent updates, against one 16 ms frame; and the main
// thread's part of a preference change that saves that file, against the save itself.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "PelloModel.h"
#include "bench_support.h"

namespace {

const char* const kUsage =
    "usage: bench_model [--benchmark_filter=REGEX] [other --benchmark_... flags]\n";

// An engine that only answers snapshots and hands out queued events.
class BenchEngine final : public pello::PelloEngineProtocol {
 public:
  pello::Snapshot snap;
  std::atomic<int> snapshots = 0;

  void push(pello::PelloEvent event) {
    {
      std::lock_guard guard(lock_);
      events_.push_back(std::move(event));
    }
    ready_.notify_one();
  }

  void accountChanged() override {}
  std::string applyPelloUpdate() override { return {}; }
  void checkForUpdates() override {}
  void closeEvents() override {
    {
      std::lock_guard guard(lock_);
      closed_ = true;
    }
    ready_.notify_all();
  }
  void install(const std::string&) override {}
  std::optional<pello::PelloEvent> nextEvent(std::uint32_t timeoutMs) override {
    std::unique_lock guard(lock_);
    ready_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                    [&] { return !events_.empty() || closed_; });
    if (events_.empty()) return std::nullopt;
    auto event = std::move(events_.front());
    events_.pop_front();
    return event;
  }
  void openApp(const std::string&) override {}
  void restartToUpdate(const std::string&) override {}
  void rollback(const std::string&) override {}
  std::uint8_t rolloutBucket() override { return 0; }
  void setAccount(std::shared_ptr<pello::AccountProvider>) override {}
  void setAppSettings(const std::string&, std::optional<bool>, std::optional<bool>) override {}
  void setConditions(pello::SystemConditions) override {}
  void setSettings(pello::PelloSettings) override {}
  pello::PelloSettings settings() override { return snap.settings; }
  pello::Snapshot snapshot() override {
    ++snapshots;
    return snap;
  }
  void start() override {}
  void update(const std::string&) override {}
  void updateAll() override {}

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<pello::PelloEvent> events_;
  bool closed_ = false;
};

class SilentNotifier final : public Notifier {
 public:
  void deliver(const PelloNotification&) override {}
};

class NoPermissions final : public SystemPermissions {
 public:
  AppLocation location() const override { return AppLocation::elsewhere; }
  LaunchAtLogin::State loginItem() const override { return LaunchAtLogin::State::off; }
  void enableLoginItem() override {}
  void disableLoginItem() override {}
  void openLoginItemsSettings() override {}
  void notificationPermission(std::function<void(NotificationPermission)>) override {}
  void requestNotifications(std::function<void(NotificationPermission)>) override {}
  bool canOpenNotificationSettings() const override { return false; }
  void openNotificationSettings() override {}
  void moveToApplications(MoveDone) override {}
};

pello::Snapshot manyApps(int count) {
  pello::Snapshot snapshot;
  snapshot.catalog.fetchedAt = 1;
  for (int i = 0; i < count; ++i) {
    pello::AppView app;
    app.id = "app-" + std::to_string(i);
    app.name = "App " + std::to_string(count - i);
    app.tagline = "Does thing number " + std::to_string(i) + " well";
    app.category = "category-" + std::to_string(i % 7);
    app.listed = true;
    app.latestVersion = "2.0";
    if (i % 3 == 0) app.installed = pello::InstalledView{"1.0", "/apps/x", pello::InstallSource::pello, true};
    if (i % 5 == 0) app.available = pello::ReleaseView{"2.0"};
    if (i % 4 == 0) app.screenshots.push_back({"https://x/s.png", 1, 1, std::nullopt});
    snapshot.apps.push_back(app);
  }
  return snapshot;
}

struct Rig {
  std::shared_ptr<BenchEngine> engine = std::make_shared<BenchEngine>();
  std::unique_ptr<PelloModel> model;

  explicit Rig(int apps, std::optional<InterfaceStore> store = std::nullopt) {
    engine->snap = manyApps(apps);
    ModelServices services;
    services.announcer = std::make_shared<SystemAnnouncer>();
    services.now = [] { return ModelServices::Clock::now(); };
    model = std::make_unique<PelloModel>(engine, nullptr, PelloEnvironment{}, std::move(store),
                                         std::make_shared<SilentNotifier>(),
                                         std::make_shared<NoPermissions>(), services);
  }
};

// CPU time this thread has used, in seconds.
double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

InterfaceState manyRecentUpdates() {
  InterfaceState interface;
  for (int i = 0; i < 1000; ++i)
    interface.recentUpdates.push_back({"app-" + std::to_string(i), "App " + std::to_string(i), "1.0", "2.0", 1.7e9 + i});
  return interface;
}

// The main thread's share of each second, kept for the summary.
double progressShare = 0;

void BM_RefreshAndReadLists(benchmark::State& state) {
  Rig rig(500);
  rig.model->setSearchText("App 1");
  for (auto _ : state) {
    rig.model->refresh();
    benchmark::DoNotOptimize(rig.model->discoverApps());
    benchmark::DoNotOptimize(rig.model->discoverCategories());
    benchmark::DoNotOptimize(rig.model->discoverGridApps());
    benchmark::DoNotOptimize(rig.model->comingSoonApps());
    benchmark::DoNotOptimize(rig.model->featuredApps());
    benchmark::DoNotOptimize(rig.model->libraryApps());
    benchmark::DoNotOptimize(rig.model->adoptedApps());
  }
}
BENCHMARK(BM_RefreshAndReadLists)->Unit(benchmark::kMillisecond);

void BM_CopyApps(benchmark::State& state) {
  auto snapshot = manyApps(500);
  for (auto _ : state) {
    auto copy = snapshot.apps;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyApps)->Unit(benchmark::kMillisecond);

constexpr int progressEvents = 10'000;

// 10,000 progress events through the real pump: the snapshot is never read for them.
void BM_ProgressThroughPump(benchmark::State& state) {
  Rig rig(500);
  rig.model->start();
  const int before = rig.engine->snapshots;
  std::uint64_t base = 0;
  for (auto _ : state) {
    for (int i = 1; i <= progressEvents; ++i)
      rig.engine->push(pello::event::progress{"app-" + std::to_string(i % 50), base + i, 1'000'000'000});
    base += progressEvents;
    // Waits without spinning until the pump has handed the last event over and it is applied.
    while (rig.model->liveProgress().size() < 50 ||
           rig.model->liveProgress().at("app-0").received != base)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  state.counters["snapshotReads"] = rig.engine->snapshots - before;
  rig.model->stop();
}
BENCHMARK(BM_ProgressThroughPump)->Iterations(3)->Unit(benchmark::kMillisecond);

// What applying an event costs: measured separately from the hand-off wait above.
void BM_HandleProgress(benchmark::State& state) {
  Rig rig(500);
  const int before = rig.engine->snapshots;
  std::uint64_t received = 0;
  for (auto _ : state)
    rig.model->handle(pello::event::progress{"app-7", ++received, 1'000'000'000});
  state.counters["snapshotReads"] = rig.engine->snapshots - before;
}
BENCHMARK(BM_HandleProgress);

void BM_QueuedCallBaseline(benchmark::State& state) {
  int calls = 0;
  for (auto _ : state) {
    QMetaObject::invokeMethod(qApp, [&calls] { ++calls; }, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents();
  }
  benchmark::DoNotOptimize(calls);
}
BENCHMARK(BM_QueuedCallBaseline);

void BM_QueuedProgress(benchmark::State& state) {
  Rig rig(500);
  QPointer<PelloModel> model(rig.model.get());
  std::uint64_t received = 0;
  for (auto _ : state) {
    pello::PelloEvent event = pello::event::progress{"app-7", ++received, 1'000'000'000};
    QMetaObject::invokeMethod(
        qApp, [model, event] { if (model) model->handle(event); }, Qt::QueuedConnection);
    QCoreApplication::sendPostedEvents();
  }
}
BENCHMARK(BM_QueuedProgress);

// A download reporting every 16 KiB at 1,000 reports a second, through the real pump, with
// 100 installed apps (300 in the catalog): the main thread's CPU time over that second, as
// an application's event loop spends it.
void BM_ProgressAtRate(benchmark::State& state) {
  Rig rig(300);
  rig.model->start();
  constexpr int perSecond = 1000;
  constexpr std::uint64_t piece = 16 * 1024;
  std::uint64_t received = 0;
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const std::uint64_t last = received + perSecond * piece;
    const double cpuBefore = threadSeconds();
    const auto began = std::chrono::steady_clock::now();
    std::thread feeder([&, from = received] {
      for (int i = 1; i <= perSecond; ++i) {
        std::this_thread::sleep_until(began + std::chrono::microseconds(1'000'000 / perSecond * i));
        rig.engine->push(pello::event::progress{"app-0", from + i * piece, 50'000'000});
      }
    });
    while (!rig.model->liveProgress().contains("app-0") ||
           rig.model->liveProgress().at("app-0").received != last)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    feeder.join();
    const double used = threadSeconds() - cpuBefore;
    state.SetIterationTime(used);
    cpu += used;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    received = last;
  }
  progressShare = cpu / wall;
  rig.model->stop();
}
BENCHMARK(BM_ProgressAtRate)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SaveInterface(benchmark::State& state) {
  QTemporaryDir dir;
  InterfaceStore store(dir.path().toStdString());
  const InterfaceState interface = manyRecentUpdates();
  for (auto _ : state) store.save(interface);
}
BENCHMARK(BM_SaveInterface)->Unit(benchmark::kMillisecond);

// The menu-bar preference switched through the model, which saves "interface.json" with
// 1,000 recent updates: what the main thread spends on each switch, the save being the
// model's worker's.
void BM_SaveInterfaceThroughModel(benchmark::State& state) {
  QTemporaryDir dir;
  InterfaceStore store(dir.path().toStdString());
  store.save(manyRecentUpdates());
  Rig rig(0, store);
  bool shows = rig.model->showsInMenuBar();
  for (auto _ : state) {
    const double before = threadSeconds();
    rig.model->setShowsInMenuBar(shows = !shows);
    const double used = threadSeconds() - before;
    state.SetIterationTime(used);
  }
  rig.model->stop();
}
BENCHMARK(BM_SaveInterfaceThroughModel)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  bench_support::initialize(&argc, argv, kUsage);
  bench_support::Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  recorder.print_ratio("refresh + every list / copying the apps", "BM_RefreshAndReadLists",
                       "BM_CopyApps", 1, "500 apps");
  recorder.print_ratio("queued progress event / bare queued call", "BM_QueuedProgress",
                       "BM_QueuedCallBaseline", 1, "main-thread time per event, no snapshot read");
  if (progressShare > 0)
    std::printf("main-thread CPU / wall time at 1,000 progress events a second: %.3f "
                "(100 installed apps; target at most 0.05)\n",
                progressShare);
  const double save = recorder.seconds("BM_SaveInterface");
  if (save > 0) std::printf("interface.json save / 16 ms frame: %.3f (1,000 recent updates)\n", save / 0.016);
  recorder.print_ratio("main thread's part of a preference change / interface.json save",
                       "BM_SaveInterfaceThroughModel/manual_time", "BM_SaveInterface", 3,
                       "1,000 recent updates; the save runs on the model's worker");
  benchmark::Shutdown();
  return 0;
}
