/*
 * Decides which release of a listing to offer and which installed apps have an update. An
 * evaluation gathers the releases the app's channel admits, sorts them newest first and walks down
 * until one passes every test or the installed version is reached. The list of update candidates
 * runs that evaluation for each receipt and keeps the ids with an offer.
 */
#include "policy/evaluate.h"

#include <algorithm>

#include "engine/inner.h"
#include "engine/state.h"
#include "keys/keys.h"
#include "policy/channel.h"
#include "policy/version_key.h"

namespace pello::policy {

// The installations decide whether the app is there at all; the receipt only fills in a version
// the installation leaves empty. A receipt without an installation gives none.
std::optional<std::string> installed_version(const engine::State& state,
                                             std::string_view productId) {
  std::string id(productId);
  auto found = state.installations.find(id);
  if (found == state.installations.end()) return std::nullopt;
  if (!found->second.version.empty()) return found->second.version;
  auto receipt = state.library.receipts.find(id);
  if (receipt == state.library.receipts.end()) return std::nullopt;
  return receipt->second.version;
}

Evaluator::Evaluator(const install::Installer* installer, const std::vector<UpdateKey>& keys,
                     std::string_view system_version)
    : installer_(installer), keys_(keys), system_(version::numeric_parts(system_version)) {}

Evaluator Evaluator::of(const engine::Inner& inner) {
  return Evaluator(inner.installer.get(), inner.keys, inner.config.systemVersion);
}

// Only asks whether a key exists for this product and scheme; no signature is checked here.
bool Evaluator::can_install(std::string_view productId, ArtifactFormat format,
                            SignatureScheme scheme) const {
  if (installer_ == nullptr || !installer_->supports(format)) return false;
  return keys::find_key(keys_, productId, scheme) != nullptr;
}

bool Evaluator::system_too_old(std::string_view minimum_os) const {
  // A minimum or a system version that isn't numeric (an empty text among them) never
  // holds a release back.
  if (!system_) return false;
  auto minimum = version::numeric_parts(minimum_os);
  // System 13.2 against a minimum of 14.0 is too old; an equal version is not.
  return minimum && version::compare_numeric_parts(*system_, *minimum) < 0;
}

Evaluation Evaluator::evaluate(const engine::State& state, const catalog::Listing& listing,
                               const std::optional<std::string>& installed) const {
  // Gives `bad` something to refer to when the app has no receipt.
  static const std::vector<std::string> no_bad_versions;
  auto receipt = state.library.receipts.find(listing.id);
  const std::vector<std::string>& bad = receipt == state.library.receipts.end()
                                            ? no_bad_versions
                                            : receipt->second.badVersions;

  Channel channel = channel_offered(state, listing);
  std::vector<VersionKey<const catalog::Release*>> candidates;
  candidates.reserve(listing.releases.size());
  for (const auto& release : listing.releases)
    if (release.channel <= channel) candidates.push_back(VersionKey(release.version, &release));

  Evaluation result;
  if (candidates.empty()) return result;

  // Newest first; releases of equal versions keep their catalog order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return compare(a, b) > 0; });
  // Set before any test below, so `latest` may be a bad version, one this system can't run, or the
  // one already installed.
  result.latest = *candidates.front().value;

  std::optional<VersionKey<int>> floor;
  if (installed) floor.emplace(*installed, 0);
  // With 1.0 installed and releases 1.3 (marked bad), 1.2 (needs a newer system) and 1.1, the walk
  // passes over 1.3, records 1.2 as held back and offers 1.1. Both results can thus be set
  // together.
  for (const auto& candidate : candidates) {
    const catalog::Release& release = *candidate.value;
    // The list is sorted, so once one release is no newer than the installed version, none after
    // it can be. Without an installed version there is no floor.
    if (floor && compare(candidate, *floor) <= 0) break;
    // Bad versions are matched by exact text, not by version order, and leave no held-back reason.
    if (std::find(bad.begin(), bad.end(), release.version) != bad.end()) continue;
    if (!can_install(listing.id, release.artifact.format, release.signature.scheme)) {
      // Only the first reason is kept, which belongs to the newest release held back.
      if (!result.held_back) result.held_back = held_back::unsupported{release.version};
      continue;
    }
    if (system_too_old(release.minimumOS)) {
      if (!result.held_back)
        result.held_back = held_back::needsNewerSystem{release.version, release.minimumOS};
      continue;
    }
    result.offered = release;
    break;
  }
  return result;
}

std::vector<std::string> update_candidates(const engine::State& state,
                                           const Evaluator& evaluator, bool user_initiated) {
  std::vector<std::string> out;
  if (!state.catalog) return out;
  for (const auto& [id, receipt] : state.library.receipts) {
    // A check the user started passes over the automatic-updates choice.
    if (!user_initiated && !automatic_updates(state.settings, id)) continue;
    const catalog::Listing* listing = state.catalog->listing(id);
    if (listing == nullptr) continue;
    if (evaluator.evaluate(state, *listing, installed_version(state, id)).offered)
      out.push_back(id);
  }
  return out;
}

}  // namespace pello::policy
