#pragma once
// Helpers for tests that drive a real engine object on fake services in a temporary
// data directory.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "fake_installer.h"
#include "ffi/access.h"
#include "pello/engine.h"

namespace pello::testing {

// A fresh folder under the system's temporary folder (or under `base`), removed with
// everything in it.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::filesystem::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A configuration for the linux platform with the data directory given, whose
// handshake folder can't be written.
PelloConfig test_config(const std::filesystem::path& data_dir);

struct TestServices {
  std::shared_ptr<FakeInstaller> installer = std::make_shared<FakeInstaller>();
  std::shared_ptr<FakeProcesses> processes = std::make_shared<FakeProcesses>();
  std::shared_ptr<api::Backend> backend;  // none: every request fails as offline
  engine::Services services() const;
};

// A backend whose every request fails as offline.
std::shared_ptr<api::Backend> offline_backend();

// The engine object on the fakes.
std::unique_ptr<PelloEngine> make_engine(const PelloConfig& config, const TestServices& fakes);

// Every event queued now, oldest first.
std::vector<PelloEvent> drain(PelloEngineProtocol& engine);
std::vector<PelloEvent> drain(events::EventQueue& queue);

// The ids of the calling process's threads.
std::vector<int> thread_ids();
// A thread's name as /proc shows it.
std::string thread_name(int tid);

// A memory-backed folder where one exists: for tests that write a file many times and
// would otherwise wait on the disk's flushes.
std::filesystem::path memory_folder();

// The engine error of type `Error` that `call` throws; a test failure (and an empty
// error) when it throws another one or nothing.
template <class Error>
Error thrown_by(const std::function<void()>& call) {
  try {
    call();
  } catch (const PelloError& e) {
    if (const Error* error = e.as<Error>()) return *error;
    ADD_FAILURE() << "another error: " << e.what();
    return Error{};
  }
  ADD_FAILURE() << "nothing thrown";
  return Error{};
}

std::string read_text(const std::filesystem::path& path);
void write_text(const std::filesystem::path& path, std::string_view text);
// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

}  // namespace pello::testing
