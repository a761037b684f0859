#pragma once
// `pello-dev-backend serve`: the backend's two endpoints and the artifacts, on loopback.

#include <filesystem>
#include <optional>
#include <string>

namespace pello::dev_backend {

struct ServeOptions {
  std::filesystem::path root;
  std::string listen = "127.0.0.1:0";
  std::optional<std::string> token;
  std::optional<std::filesystem::path> log;
};

// Runs until the process is ended; the origin is printed first on stdout. Returns the
// process's exit status when it cannot start (a non-loopback address, a busy port).
int serve(const ServeOptions& options);

}  // namespace pello::dev_backend
