#pragma once
// Reads and writes "interface.json" in the data directory. Holds no copy of the state.

#include <filesystem>

#include "InterfaceState.h"

class InterfaceStore {
 public:
  explicit InterfaceStore(const std::filesystem::path& directory);

  const std::filesystem::path& url() const { return url_; }

  // The saved state, or the defaults when there is none or it can't be read. An
  // undecodable file is moved aside to "interface.json.corrupt" when nothing holds that
  // name yet. Logs nothing.
  InterfaceState load() const;

  // Writes the whole state atomically, creating the folder first. A failure is logged and
  // the next save tries again.
  void save(const InterfaceState& state) const;

 private:
  std::filesystem::path url_;
};
