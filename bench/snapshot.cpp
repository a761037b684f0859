// The snapshot over a large catalog (500 apps of 50 releases on mixed channels, every
// app installed) against a copy of the snapshot it makes: the records it must build in
// any case. Choosing the release of every app over its 50 releases costs the rest, about
// 26 to 30 copies here; the target of 40 leaves room for noise and still shows a change
// that starts copying whole listings or evaluating twice. (A deep copy of the listings,
// shown for scale, costs over twice the snapshot itself: against it, a snapshot grown
// several times over still stayed under 3.) Also prints a realistic 12 x 30 catalog's
// snapshot (budget under 1 ms) and how long the state lock is held.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "engine/inner.h"
#include "policy/evaluate.h"
#include "view/view.h"

namespace {

const char* const kUsage =
    "usage: bench_snapshot [--benchmark_filter=REGEX] [other --benchmark_... flags]\n";

using namespace pello;

// Installs AppImages and nothing else; does no work.
class AppImageOnly final : public install::Installer {
 public:
  Platform platform() const override { return Platform::linux; }
  bool supports(ArtifactFormat format) const override { return format == ArtifactFormat::appImage; }
  // Finds nothing, because engine_with puts the installations straight into the state.
  std::optional<install::Installation> detect(const catalog::Listing&) override { return {}; }
  std::expected<install::Staged, PelloError> stage(const std::filesystem::path&, ArtifactFormat,
                                                   const install::Expected&,
                                                   const std::filesystem::path&) override {
    return std::unexpected(PelloError::install("not here"));
  }
  std::expected<install::Applied, PelloError> apply(const install::Staged&, const install::Expected&,
                                                    const std::optional<install::Installation>&,
                                                    const std::filesystem::path&) override {
    return std::unexpected(PelloError::install("not here"));
  }
  std::expected<install::Applied, PelloError> restore(const std::filesystem::path&,
                                                      const install::Expected&,
                                                      const install::Installation&,
                                                      const std::filesystem::path&) override {
    return std::unexpected(PelloError::install("not here"));
  }
  std::expected<void, PelloError> launch(const install::Installation&) override {
    return std::unexpected(PelloError::install("not here"));
  }
  void set_install_location(InstallLocation) override {}
};

// Builds app number `a` with a fixed spread of releases, the same on each run. At least one
// release is needed, since the swap at the end uses front() and back(). With 50 releases, 10 are
// alpha, 13 beta and 27 stable.
catalog::Listing listing(int a, int releases) {
  catalog::Listing l;
  l.id = "app-" + std::to_string(a);
  l.name = "App number " + std::to_string(a);
  l.tagline = "Does one thing well, number " + std::to_string(a);
  l.category = "productivity";
  l.status = "available";
  // Every tenth app is unlisted: 50 of the 500.
  l.listed = a % 10 != 0;
  l.accent = "#3366FF";
  l.website = "https://example.test/apps/" + l.id;
  l.platform = {"test.zembrot." + l.id, "22.04", {"appimage"}, true, std::nullopt};
  l.icon = catalog::Media{"https://cdn.example.test/" + l.id + "/icon.png"};
  for (int s = 0; s < 3; ++s)
    l.screenshots.push_back({"https://cdn.example.test/" + l.id + "/" + std::to_string(s) + ".png",
                             1280, 800, "Screenshot " + std::to_string(s)});
  for (int r = 0; r < releases; ++r) {
    catalog::Release x;
    // Counts up in tenths: r = 37 gives "3.7.0", so 50 releases run from 0.0 to 4.9 without a
    // repeat.
    std::string v = std::to_string(r / 10) + "." + std::to_string(r % 10) + ".0";
    // Alpha is tested first, so a number divisible by both 5 and 3, such as 15, is alpha and not
    // beta.
    Channel channel = r % 5 == 0 ? Channel::alpha : r % 3 == 0 ? Channel::beta : Channel::stable;
    x.id = "rel_" + l.id + "_" + std::to_string(r);
    // Only stable releases keep the bare number: r = 3 becomes "0.3.0-beta.1" and r = 5 becomes
    // "0.5.0-alpha.1".
    x.version = channel == Channel::stable ? v : v + (channel == Channel::beta ? "-beta." : "-alpha.") + "1";
    x.build = std::to_string(1000 + r);
    x.channel = channel;
    x.releasedAt = 1700000000 + r;
    // Every fourth release asks for a newer system than the "22.04.0" that engine_with configures,
    // 13 of 50, so the catalog also holds releases this system is too old for.
    x.minimumOS = r % 4 == 0 ? "24.04" : "22.04";
    // Every ninth release is a deb, 6 of 50, a format for which AppImageOnly::supports answers
    // false.
    x.artifact = {"https://api.example.test/artifacts/" + x.id, 80'000'000,
                  l.id + "-" + v + ".AppImage",
                  r % 9 == 0 ? ArtifactFormat::deb : ArtifactFormat::appImage};
    x.signature = {SignatureScheme::minisign, "c2lnbmF0dXJl"};
    x.notes = "Fixes and improvements.";
    l.releases.push_back(std::move(x));
  }
  // Catalog order is not version order.
  std::swap(l.releases.front(), l.releases.back());
  return l;
}

// Builds an engine whose whole state is made in memory: for each app a listing, an update key and
// an installation, for some also a receipt or a setting. The state is completed first and then
// moved into Inner, so the benchmarks start from a filled catalog without any fetch or install.
std::shared_ptr<engine::Inner> engine_with(int apps, int releases) {
  engine::State state;
  // The loop adds apps through state.catalog->, so a catalog has to be present before it starts.
  state.catalog = catalog::Catalog{};
  std::vector<UpdateKey> keys;
  for (int a = 0; a < apps; ++a) {
    catalog::Listing l = listing(a, releases);
    keys.push_back({l.id, SignatureScheme::minisign, "key"});
    // Every app is installed at 0.5.0, low in the range of listing(), so the release numbers from
    // 0.6.0 up to 4.9.0 are all higher than the installed one.
    state.installations.emplace(l.id, install::Installation{l.id, l.platform.identifier, "0.5.0",
                                                             "/home/u/Applications/" + l.id + ".AppImage",
                                                             std::nullopt, true, InstallSource::direct});
    // Even-numbered apps have a receipt and odd ones don't, so both kinds of installed app occur
    // in equal number.
    if (a % 2 == 0) {
      library::Receipt r;
      r.productId = l.id;
      r.path = "/home/u/Applications/" + l.id + ".AppImage";
      r.version = "0.5.0";
      // This matches a real entry: r = 11 in listing() is the stable release 1.1.0, an AppImage
      // for 22.04, so the bad version is one that the catalog offers.
      r.badVersions = {"1.1.0"};
      state.library.receipts.emplace(l.id, r);
    }
    // Every third app has a setting of its own: 167 of 500, starting with app-0.
    if (a % 3 == 0) state.settings.set_app(l.id, std::nullopt, true);
    // Moved last, because the lines above still read the listing's id and platform.
    state.catalog->apps.push_back(std::move(l));
  }
  state.library.installationId = "ins_0123456789abcdef0123456789abcdef";
  state.library.lastCheck = 1700000000;
  engine::EngineConfig config;
  config.systemVersion = "22.04.0";
  config.pelloVersion = "1.0.0";
  // Two services stay null and the installer refuses all work, which suits an engine that is only
  // asked for snapshots here.
  engine::Services services{nullptr, std::make_shared<AppImageOnly>(), nullptr,
                            std::make_shared<SignedOut>()};
  return std::make_shared<engine::Inner>(config, keys, engine::Paths::under("/nonexistent"),
                                         std::move(services), std::move(state));
}

// 500 apps with 50 releases each, 25,000 in all. Built on the first call and kept by the static
// pointer until the program ends, so the returned reference stays valid and the benchmarks that
// compare with each other read the same data.
engine::Inner& large() {
  static auto inner = engine_with(500, 50);
  return *inner;
}
engine::Inner& realistic() {
  static auto inner = engine_with(12, 30);
  return *inner;
}

void BM_Snapshot(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(large().snapshot());
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

// The snapshot is made before the loop, so only the copy and its destruction are timed.
// BM_Snapshot likewise destroys its result in each iteration, which keeps the two comparable.
void BM_CopyOfTheSnapshot(benchmark::State& state) {
  const Snapshot made = large().snapshot();
  for (auto _ : state) {
    Snapshot copy = made;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyOfTheSnapshot)->Unit(benchmark::kMillisecond);

void BM_DeepCopyOfListings(benchmark::State& state) {
  const auto& apps = large().state.catalog->apps;
  for (auto _ : state) {
    std::vector<catalog::Listing> copy;
    // Reserved up front so that a growing vector doesn't move the listings about and add to the
    // cost of clone().
    copy.reserve(apps.size());
    for (const auto& l : apps) copy.push_back(l.clone());
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_DeepCopyOfListings)->Unit(benchmark::kMillisecond);

// Takes state_lock itself and calls view::snapshot directly. The evaluator, the snapshot and the
// destruction of the result all happen before the guard is released, so the time of an iteration
// is the time the lock is held.
void BM_StateLockHold(benchmark::State& state) {
  engine::Inner& inner = large();
  for (auto _ : state) {
    std::lock_guard hold(inner.state_lock);
    benchmark::DoNotOptimize(
        view::snapshot(inner.state, inner.config, policy::Evaluator::of(inner)));
  }
}
BENCHMARK(BM_StateLockHold)->Unit(benchmark::kMillisecond);

void BM_RealisticSnapshot(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(realistic().snapshot());
}
BENCHMARK(BM_RealisticSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench_support::initialize(&argc, argv, kUsage);
  bench_support::Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  // Results are looked up by name, so these strings have to follow any renaming of the benchmark
  // functions.
  recorder.print_ratio("snapshot 500x50 / copy of the snapshot", "BM_Snapshot", "BM_CopyOfTheSnapshot", 3,
                       "target <= 40");
  recorder.print_ratio("snapshot 500x50 / deep copy of listings", "BM_Snapshot", "BM_DeepCopyOfListings", 3,
                       "shown, no target");
  // Printed only when a time above zero was recorded, since --benchmark_filter may leave this
  // benchmark out. Seconds times 1e3 gives milliseconds: 0.012 prints as 12.000.
  if (double hold = recorder.seconds("BM_StateLockHold"); hold > 0)
    std::printf("state lock held per 500x50 snapshot: %.3f ms\n", hold * 1e3);
  if (double small = recorder.seconds("BM_RealisticSnapshot"); small > 0)
    std::printf("snapshot 12x30: %.1f us (budget < 1000 us)\n", small * 1e6);
  benchmark::Shutdown();
}
