#pragma once
// The engine's file locations and the state that changes while it runs.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "api/backend.h"
#include "catalog/catalog.h"
#include "install/installer.h"
#include "library/library.h"
#include "pello/engine.h"
#include "zembrot/handshake.h"

namespace pello::engine {

// Fixed names under the data directory.
struct Paths {
  std::filesystem::path settings;   // "settings.json"
  std::filesystem::path library;    // "library.json"
  std::filesystem::path catalog;    // "catalog.json"
  std::filesystem::path downloads;  // "downloads"
  std::filesystem::path staging;    // "staging"
  std::filesystem::path backups;    // "backups"

  static Paths under(const std::filesystem::path& data_dir);
};

// Guarded by the state lock. Maps keyed by product id keep byte order.
struct State {
  library::LibraryFile library;  // what "library.json" holds
  std::optional<std::int64_t> catalog_fetched_at;
  std::optional<api::Library> account_library;  // the signed-in account's record
  PelloSettings settings;
  std::optional<catalog::Catalog> catalog;
  std::optional<ErrorView> catalog_error;
  std::map<std::string, install::Installation> installations;
  std::set<std::string> running;  // products whose app was last found running
  std::map<std::string, Activity> activities;  // entries stay once made
  std::map<std::string, ErrorView> errors;     // each product's last error
  std::map<std::string, zembrot::AppReport> reports;  // the family apps' reports as last read
  std::int64_t started = 0;                    // when the engine was built
  SystemConditions conditions;
  // Checks under way, each from its start until its reconciliation has ended, so that
  // an engine that shows no check is really done with the machine's copies. Two checks
  // may overlap.
  unsigned checking = 0;
  // Product operations (deliveries, applies, rollbacks) count up as their claims end;
  // `settled` holds each product's count at its last one. A reconciliation leaves alone
  // every product whose operation ended, or still runs, after its detection started:
  // what the detection saw of it may already be out of date.
  std::uint64_t operations = 0;
  std::map<std::string, std::uint64_t> settled;
  bool pello_prerelease = false;
  std::optional<Deferral> deferral;
};

}  // namespace pello::engine
