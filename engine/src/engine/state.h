#pragma once
// The engine's file locations and the state that changes while it runs.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "install/installer.h"
#include "pello/engine.h"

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
  std::optional<std::int64_t> catalog_fetched_at;
  PelloSettings settings;
  std::optional<ErrorView> catalog_error;
  std::map<std::string, install::Installation> installations;
  std::set<std::string> running;  // products whose app was last found running
  std::map<std::string, Activity> activities;  // entries stay once made
  std::map<std::string, ErrorView> errors;     // each product's last error
  std::int64_t started = 0;                    // when the engine was built
  SystemConditions conditions;
  bool checking = false;
  bool pello_prerelease = false;
  std::optional<Deferral> deferral;
};

}  // namespace pello::engine
