#pragma once
// For one app of the catalog: the newest release of its channel, the release to offer,
// and why a newer one is held back. A pure decision over the locked engine state; it
// changes nothing and performs no I/O.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "pello/engine.h"
#include "version/version.h"

namespace pello::engine {
struct State;
class Inner;
}  // namespace pello::engine
namespace pello::install {
class Installer;
}

namespace pello::policy {

struct Evaluation {
  std::optional<catalog::Release> latest;   // newest of the offered channel set
  std::optional<catalog::Release> offered;  // what to install or update to
  std::optional<HeldBack> held_back;        // the newest release that couldn't be offered

  bool operator==(const Evaluation&) const = default;
};

// The version the evaluation compares against: the found copy's own version, else its
// receipt's; none when no copy was found, even when a receipt exists.
std::optional<std::string> installed_version(const engine::State& state,
                                             std::string_view productId);

// What decides beside the state: the platform's installer, the trusted keys and the
// system version. Build one per locked pass; it reads the system version once.
class Evaluator {
 public:
  // A missing installer installs nothing.
  Evaluator(const install::Installer* installer, const std::vector<UpdateKey>& keys,
            std::string_view system_version);
  static Evaluator of(const engine::Inner& inner);

  // The installer handles the format and a trusted key of the app has the scheme.
  bool can_install(std::string_view productId, ArtifactFormat format,
                   SignatureScheme scheme) const;

  Evaluation evaluate(const engine::State& state, const catalog::Listing& listing,
                      const std::optional<std::string>& installed) const;

 private:
  bool system_too_old(std::string_view minimum_os) const;

  const install::Installer* installer_;
  const std::vector<UpdateKey>& keys_;
  std::optional<std::vector<std::uint64_t>> system_;
};

// The apps update all works on, in product-id order: those with a receipt (and, unless
// the user asked, automatic updates on) that the catalog lists and that have a release
// to offer.
std::vector<std::string> update_candidates(const engine::State& state,
                                           const Evaluator& evaluator, bool user_initiated);

}  // namespace pello::policy
