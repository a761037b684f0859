#include "fake_installer.h"

#include <algorithm>
#include <stdexcept>

namespace pello::testing {
namespace {

// Names are picked by the enum's numeric value, so the table must stay in the enum's order; a
// value past its end gives "invalid".
std::string format_name(ArtifactFormat format) {
  static const char* names[] = {"app-zip", "app-tar-gz", "dmg", "pkg",  "nsis",   "msi",
                                "msix",    "appimage",   "deb", "rpm",  "unknown"};
  auto index = static_cast<std::size_t>(format);
  return index < std::size(names) ? names[index] : "invalid";
}

std::string location_name(InstallLocation location) {
  switch (location) {
    case InstallLocation::automatic: return "automatic";
    case InstallLocation::allUsers: return "allUsers";
    case InstallLocation::currentUser: return "currentUser";
  }
  return "invalid";
}

// Hands out results first in, first out, each one once. An empty queue gives an empty optional,
// which tells the caller to use its default. The caller must hold the lock.
template <class T>
std::optional<T> take(std::deque<T>& queue) {
  if (queue.empty()) return std::nullopt;
  T front = std::move(queue.front());
  queue.pop_front();
  return front;
}

}  // namespace

FakeInstaller::FakeInstaller(Platform platform, std::set<ArtifactFormat> formats)
    : platform_(platform), formats_(std::move(formats)) {}

void FakeInstaller::script_stage(std::expected<install::Staged, PelloError> result) {
  std::lock_guard hold(lock_);
  stage_results_.push_back(std::move(result));
}

void FakeInstaller::script_apply(std::expected<install::Applied, PelloError> result) {
  std::lock_guard hold(lock_);
  apply_results_.push_back(std::move(result));
}

void FakeInstaller::script_restore(std::expected<install::Applied, PelloError> result) {
  std::lock_guard hold(lock_);
  restore_results_.push_back(std::move(result));
}

void FakeInstaller::script_launch(std::expected<void, PelloError> result) {
  std::lock_guard hold(lock_);
  launch_results_.push_back(std::move(result));
}

// Queues an ordinary error result, to be returned once by `apply`, unlike `throw_on_calls`. The
// lock is left to `script_apply`; taking it here too would lock it twice.
void FakeInstaller::fail_apply(std::string message, bool rolled_back) {
  script_apply(std::unexpected(PelloError(PelloError::Install{std::move(message), rolled_back})));
}

void FakeInstaller::set_detect(
    std::function<std::optional<install::Installation>(const catalog::Listing&)> fn) {
  std::lock_guard hold(lock_);
  detect_ = std::move(fn);
}

void FakeInstaller::set_install_root(std::filesystem::path root) {
  std::lock_guard hold(lock_);
  install_root_ = std::move(root);
}

// Stays in force for later calls, since nothing here resets it, and wins over queued results,
// which remain in their queues. `supports` and `set_install_location` don't throw.
void FakeInstaller::throw_on_calls(std::string message) {
  std::lock_guard hold(lock_);
  throw_message_ = std::move(message);
}

std::vector<std::string> FakeInstaller::calls() const {
  std::lock_guard hold(lock_);
  return calls_;
}

std::vector<InstallLocation> FakeInstaller::locations() const {
  std::lock_guard hold(lock_);
  return locations_;
}

// Takes no lock itself: it is called with `lock_` already held, as is `maybe_throw`.
void FakeInstaller::log(std::string line) const { calls_.push_back(std::move(line)); }

void FakeInstaller::maybe_throw() const {
  if (throw_message_) throw std::runtime_error(*throw_message_);
}

Platform FakeInstaller::platform() const { return platform_; }

bool FakeInstaller::supports(ArtifactFormat format) const {
  std::lock_guard hold(lock_);
  log("supports " + format_name(format));
  return formats_.contains(format);
}

// The function is copied under the lock and called after its release, so it may call back into
// this object, for example to script a result, without a deadlock.
std::optional<install::Installation> FakeInstaller::detect(const catalog::Listing& listing) {
  std::function<std::optional<install::Installation>(const catalog::Listing&)> fn;
  {
    std::lock_guard hold(lock_);
    log("detect");
    maybe_throw();
    fn = detect_;
  }
  // Until a test sets a function, no app is found installed.
  return fn ? fn(listing) : std::nullopt;
}

std::expected<install::Staged, PelloError> FakeInstaller::stage(
    const std::filesystem::path&, ArtifactFormat, const install::Expected& expected,
    const std::filesystem::path& staging_folder) {
  std::lock_guard hold(lock_);
  // Logged before the possible throw, so `calls()` also shows the attempts that failed.
  log("stage " + expected.productId + " " + expected.version);
  maybe_throw();
  // The scripted value is itself an `expected`, so a queued error is returned as readily as a
  // queued success.
  if (auto scripted = take(stage_results_)) return *scripted;
  // Only a path is made up: nothing is written to the staging folder, and the downloaded file
  // isn't looked at.
  return install::Staged{staging_folder / expected.name, expected.version};
}

std::expected<install::Applied, PelloError> FakeInstaller::apply(
    const install::Staged&, const install::Expected& expected,
    const std::optional<install::Installation>& previous,
    const std::filesystem::path& backup_folder) {
  std::lock_guard hold(lock_);
  log("apply " + expected.productId + " " + expected.version);
  maybe_throw();
  if (auto scripted = take(apply_results_)) return *scripted;
  // An update keeps the old path and names a backup: with the previous copy at /apps/Foo and the
  // backup folder /old, the result is /apps/Foo and /old/Foo. A first installation goes under the
  // install root and has no backup.
  if (previous)
    return install::Applied{previous->path, backup_folder / previous->path.filename()};
  return install::Applied{install_root_ / expected.name, std::nullopt};
}

std::expected<install::Applied, PelloError> FakeInstaller::restore(
    const std::filesystem::path&, const install::Expected& expected,
    const install::Installation& current, const std::filesystem::path& folder) {
  std::lock_guard hold(lock_);
  log("restore " + expected.productId + " " + expected.version);
  maybe_throw();
  if (auto scripted = take(restore_results_)) return *scripted;
  // Like an update, the restored copy takes the current path, and the current copy is reported as
  // moved into `folder` under its own file name.
  return install::Applied{current.path, folder / current.path.filename()};
}

std::expected<void, PelloError> FakeInstaller::launch(const install::Installation& installation) {
  std::lock_guard hold(lock_);
  log("launch " + installation.productId);
  maybe_throw();
  if (auto scripted = take(launch_results_)) return *scripted;
  return {};
}

// Recorded twice: as text in the call log, where it can be ordered against other calls, and as a
// value for `locations()`.
void FakeInstaller::set_install_location(InstallLocation location) {
  std::lock_guard hold(lock_);
  log("set_install_location " + location_name(location));
  locations_.push_back(location);
}

void FakeProcesses::set_running(const std::filesystem::path& app, std::vector<std::uint32_t> pids) {
  std::lock_guard hold(lock_);
  // Sorted so that `running` returns ascending ids whatever order the test gave.
  std::sort(pids.begin(), pids.end());
  // Removing the old row first keeps one row per path. Otherwise `running`, which stops at the
  // first match, would go on returning the old ids.
  std::erase_if(table_, [&](const auto& row) { return row.first == app; });
  table_.emplace_back(app, std::move(pids));
}

void FakeProcesses::clear() {
  std::lock_guard hold(lock_);
  table_.clear();
}

void FakeProcesses::throw_on_calls(std::string message) {
  std::lock_guard hold(lock_);
  throw_message_ = std::move(message);
}

std::vector<std::filesystem::path> FakeProcesses::asked() const {
  std::lock_guard hold(lock_);
  return asked_;
}

std::vector<std::uint32_t> FakeProcesses::running(const std::filesystem::path& app) {
  std::lock_guard hold(lock_);
  // Recorded before the possible throw, so `asked()` includes queries that failed.
  asked_.push_back(app);
  if (throw_message_) throw std::runtime_error(*throw_message_);
  // Paths are compared as written, without resolving links or "..", so a test must register the
  // same spelling the engine asks for. A path without a row counts as not running.
  for (const auto& [path, pids] : table_)
    if (path == app) return pids;
  return {};
}

}  // namespace pello::testing
