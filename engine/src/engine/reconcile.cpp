// Reconciliation: the copies the installer finds on the machine, the processes running
// them and the family apps' reports become the engine's view; receipts follow moved and
// changed copies, hand-installed copies are adopted, and an update after which the app
// keeps failing to become healthy is rolled back.

#include <algorithm>
#include <set>

#include "engine/blocking.h"
#include "engine/engine.h"
#include "engine/places.h"
#include "policy/channel.h"
#include "policy/evaluate.h"
#include "version/version.h"
#include "zembrot/handshake.h"
#include "zembrot/text.h"

namespace pello::engine {
namespace {

struct Found {
  std::string productId;
  install::Installation installation;
  bool running = false;
};

// Every listing's installed copy and whether it runs. Runs on the blocking pool; an
// installer or process list that throws fails the whole job.
std::vector<Found> detect_all(const std::vector<catalog::Listing>& listings,
                              install::Installer& installer, install::Processes& processes) {
  std::vector<Found> found;
  // A listing sharing another's place would be found in that one's copy.
  const auto taken = places_taken(listings, installer);
  std::vector<std::optional<install::Installation>> copies = installer.detect_all(listings);
  for (std::size_t i = 0; i < listings.size(); ++i) {
    if (!copies[i] || taken.contains(listings[i].id)) continue;
    const bool running = !processes.running(copies[i]->path).empty();
    found.push_back(Found{listings[i].id, std::move(*copies[i]), running});
  }
  return found;
}

bool adoptable(const State& state, const policy::Evaluator& evaluator,
               const install::Installation& copy, const std::string& productId) {
  if (state.library.receipts.contains(productId)) return false;
  if (copy.source != InstallSource::pello && copy.source != InstallSource::direct) return false;
  if (!copy.writable || copy.version.empty()) return false;
  // A receipt holds its path as text; a path that isn't UTF-8 could never be saved.
  if (!zembrot::is_valid_utf8(copy.path.native())) return false;
  const catalog::Listing* listing = state.catalog ? state.catalog->listing(productId) : nullptr;
  if (listing == nullptr || !listing->platform.pelloInstallable) return false;
  return std::any_of(listing->releases.begin(), listing->releases.end(),
                     [&](const catalog::Release& release) {
                       return evaluator.can_install(productId, release.artifact.format,
                                                    release.signature.scheme);
                     });
}

using Products = std::set<std::string, std::less<>>;

// Receipts follow the copies found; a receipt whose app is gone goes with it.
void update_receipts(State& state, const std::optional<std::string>& pello_id,
                     const Products& hands_off) {
  for (auto it = state.library.receipts.begin(); it != state.library.receipts.end();) {
    library::Receipt& receipt = it->second;
    if ((pello_id && receipt.productId == *pello_id) || hands_off.contains(it->first)) {
      ++it;
      continue;
    }
    auto copy = state.installations.find(it->first);
    if (copy == state.installations.end()) {
      it = state.library.receipts.erase(it);
      continue;
    }
    if (zembrot::is_valid_utf8(copy->second.path.native())) receipt.path = copy->second.path;
    const std::string& version = copy->second.version;
    // A copy updated outside the manager: its kept backup is of another line now.
    if (!version.empty() && version != receipt.version) {
      receipt.version = version;
      receipt.previous.reset();
    }
    ++it;
  }
}

// Adopts the hand-installed copies the manager can look after; whether the settings
// changed (an adopted pre-release makes its app follow beta).
bool adopt(State& state, const policy::Evaluator& evaluator, std::int64_t now,
           const Products& hands_off) {
  bool settings_changed = false;
  for (const auto& [productId, copy] : state.installations) {
    if (hands_off.contains(productId) || !adoptable(state, evaluator, copy, productId)) continue;
    library::Receipt receipt;
    receipt.productId = productId;
    receipt.path = copy.path;
    receipt.version = copy.version;
    receipt.installedAt = now;
    receipt.installedByPello = false;
    state.library.receipts.emplace(productId, std::move(receipt));
    auto parsed = version::parse_version(copy.version);
    if (parsed && !parsed->pre_release.empty())
      settings_changed |= state.settings.follow_beta(productId, policy::is_tester(state));
  }
  return settings_changed;
}

// Apps launched at least three times on the installed version since it went in without
// once reporting themselves healthy.
std::vector<std::string> rollback_candidates(const State& state) {
  std::vector<std::string> out;
  for (const auto& [productId, receipt] : state.library.receipts) {
    auto report = state.reports.find(productId);
    if (report == state.reports.end() || !receipt.previous) continue;
    if (report->second.version != receipt.version) continue;
    if (report->second.launchesSinceHealthy < 3) continue;
    if (report->second.launchedAt < receipt.installedAt) continue;
    out.push_back(productId);
  }
  return out;
}

// The products an operation changed, or may be changing, since the detection started
// at operation count `since`: what the detection saw of them may be out of date. The
// caller holds the state lock; the claims lock comes after it.
Products changed_since(Inner& inner, std::uint64_t since) {
  Products out;
  for (const auto& [productId, settled] : inner.state.settled)
    if (settled > since) out.insert(productId);
  std::lock_guard hold(inner.claims_lock);
  out.insert(inner.claims.begin(), inner.claims.end());
  return out;
}

// The machine's copies as this run found them, except for the products left alone,
// which keep what the engine knew of them.
void replace_installations(State& state, std::vector<Found>& found, const Products& hands_off) {
  std::map<std::string, install::Installation> installations;
  std::set<std::string> running;
  for (const std::string& productId : hands_off) {
    if (auto kept = state.installations.find(productId); kept != state.installations.end())
      installations.insert(*kept);
    if (state.running.contains(productId)) running.insert(productId);
  }
  for (Found& copy : found) {
    if (hands_off.contains(copy.productId)) continue;
    if (copy.running) running.insert(copy.productId);
    installations.insert_or_assign(copy.productId, std::move(copy.installation));
  }
  state.installations = std::move(installations);
  state.running = std::move(running);
}

// What the installer is to announce of the copies the engine placed (an AppImage's
// receipt carries the release's identity) and found where their receipts say: an
// entry lost to a run cut short between the copy and its entry is written again.
std::vector<std::pair<install::Expected, std::filesystem::path>> placed_copies(
    const State& state, const std::optional<std::string>& pello_id, const Products& hands_off) {
  std::vector<std::pair<install::Expected, std::filesystem::path>> out;
  if (!state.catalog) return out;
  for (const auto& [productId, receipt] : state.library.receipts) {
    if (!receipt.identity || hands_off.contains(productId) || (pello_id && productId == *pello_id)) continue;
    auto copy = state.installations.find(productId);
    const catalog::Listing* listing = state.catalog->listing(productId);
    if (copy == state.installations.end() || listing == nullptr || copy->second.path != receipt.path) continue;
    out.emplace_back(install::Expected{productId, listing->name, listing->platform.identifier, receipt.version,
                                       std::nullopt},
                     receipt.path);
  }
  return out;
}

}  // namespace

Task<void> Engine::reconcile() const {
  Inner& inner = *inner_;
  std::vector<catalog::Listing> listings;
  bool have_catalog = false;
  std::uint64_t since = 0;
  {
    std::lock_guard hold(inner.state_lock);
    since = inner.state.operations;
    if (inner.state.catalog) {
      have_catalog = true;
      // Detection reads a listing's identity only: its copies leave out the releases and
      // media, which over a large catalog would make this the longest hold of the state
      // lock in a check.
      listings.reserve(inner.state.catalog->apps.size());
      for (const catalog::Listing& listing : inner.state.catalog->apps)
        listings.push_back(catalog::Listing{.id = listing.id, .name = listing.name, .platform = listing.platform});
    }
  }

  auto detection = [listings = std::move(listings), installer = inner.installer,
                    processes = inner.processes]() -> std::expected<std::vector<Found>, PelloError> {
    return detect_all(listings, *installer, *processes);
  };
  auto detecting = blocking(inner.blocking_pool(), std::move(detection));
  std::expected<std::vector<Found>, PelloError> found = co_await std::move(detecting);

  std::map<std::string, zembrot::AppReport> reports;
  if (std::optional<std::filesystem::path> dir = inner.handshake_dir())
    reports = zembrot::read_app_reports(*dir);

  std::vector<std::string> candidates;
  std::vector<std::pair<install::Expected, std::filesystem::path>> placed;
  {
    std::lock_guard writing(inner.writer_lock);
    FileWrites writes;
    std::unique_lock hold(inner.state_lock);
    State& state = inner.state;
    // Without a detection result or a catalog every copy would look gone: the run keeps
    // what it knew rather than forgetting every receipt.
    const bool trusted = found.has_value() && have_catalog;
    // An install, update or rollback that ended (or still runs) since the detection
    // started has recorded what it put in place; the older detection must not undo it.
    const Products hands_off = changed_since(inner, since);
    if (trusted) replace_installations(state, *found, hands_off);
    state.reports = std::move(reports);
    const std::int64_t now = zembrot::now();
    std::optional<std::string> pello_id;
    if (state.catalog && state.catalog->pello) pello_id = state.catalog->pello->id;
    if (trusted) {
      update_receipts(state, pello_id, hands_off);
      if (adopt(state, policy::Evaluator::of(inner), now, hands_off)) inner.take_settings(state, writes);
    }
    if (trusted) placed = placed_copies(state, pello_id, hands_off);
    candidates = rollback_candidates(state);
    inner.take_library(state, writes);
    inner.take_handshake(state, writes);
    hold.unlock();
    // No operation to fail here: memory stays authoritative and the next save mends it.
    (void)inner.write(std::move(writes));
  }

  if (!placed.empty()) {
    auto announcing = [&inner, placed = std::move(placed)]() -> std::expected<void, PelloError> {
      for (const auto& [expected, path] : placed) {
        // An operation that took the product since writes its own entry.
        {
          std::lock_guard hold(inner.claims_lock);
          if (inner.claims.contains(expected.productId)) continue;
        }
        inner.installer->announce(expected, path);
      }
      return {};
    };
    auto announced = blocking(inner.blocking_pool(), std::move(announcing));
    (void)co_await std::move(announced);
  }

  for (const std::string& productId : candidates) {
    {
      std::lock_guard hold(inner.state_lock);
      if (inner.state.running.contains(productId)) continue;
    }
    // The rollback reports its own outcome; another check tries again while the
    // conditions still hold.
    auto rolling = roll_back(productId, true);
    (void)co_await std::move(rolling);
  }
}

}  // namespace pello::engine
