#pragma once
// The world of an end-to-end story: a temporary home, data, handshake and backend folder
// with the environment pointing at them, the development backend's demo published there,
// and an engine configured for it, reached only through its public header.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dev_backend_process.h"
#include "pello/engine.h"

namespace pello::e2e {

const char* dev_backend_program();

std::string read_file_text(const std::filesystem::path& path);
void write_file_text(const std::filesystem::path& path, const std::string& text);
std::vector<std::string> file_lines(const std::filesystem::path& path);
// Replaces the file in one step, as a backend publishing a release would.
void publish(const std::filesystem::path& target, const std::string& text);

class TokenProvider final : public AccountProvider {
 public:
  explicit TokenProvider(std::string token) : token_(std::move(token)) {}
  void accessToken(std::shared_ptr<TokenRequest> request) override { request->complete(token_); }
  std::optional<std::string> deviceId() override { return "e2e-device"; }

 private:
  std::string token_;
};

const AppView* app_view(const Snapshot& snapshot, const std::string& id);

// The engine's configuration for a story whose folders lie under `root`, against the
// backend at `origin`, trusting the demo's keys.
PelloConfig story_config(const std::filesystem::path& root, const std::string& origin);
// Nothing is checking and no app is between two states.
bool quiet(const Snapshot& snapshot);

struct Story {
  std::filesystem::path root;
  std::filesystem::path backend_dir, home, xdg, handshake, data, stub_log, backend_log;
  std::string token = "e2e-token-9d3a7c";
  std::vector<pid_t> sleepers;  // app processes the story started, killed at its end

  Story();
  ~Story();
  Story(const Story&) = delete;
  Story& operator=(const Story&) = delete;

  // Writes the demo into the backend folder.
  void make_demo() const;
  // Serves the backend folder.
  std::unique_ptr<zembrot::testing::DevBackendProcess> serve() const;
  // The engine's configuration against the backend at `origin`, trusting the demo's keys.
  PelloConfig config(const std::string& origin) const;
  // The file the AppImage installer places for the app called `name`.
  std::filesystem::path app_file(const std::string& name) const;
};

}  // namespace pello::e2e
