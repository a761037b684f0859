#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "system/processes.h"

namespace pello::install {

SystemProcesses::SystemProcesses(std::filesystem::path proc) : proc_(std::move(proc)) {}

std::vector<std::uint32_t> SystemProcesses::running(const std::filesystem::path& app) {
  std::lock_guard guard(lock_);
  table_ = read_process_table(proc_);
  // Executables read from the system are resolved paths, so a path given through a
  // symbolic link is compared in its resolved form too.
  std::error_code error;
  std::filesystem::path canonical = std::filesystem::canonical(app, error);
  if (error) canonical = app;
  const auto self = static_cast<std::uint32_t>(::getpid());
  std::vector<std::uint32_t> ids;
  for (const ProcessInfo& process : table_) {
    if (process.pid == self) continue;
    if (belongs_to(app, process.executable, process.arguments, process.environment) ||
        belongs_to(canonical, process.executable, process.arguments, process.environment))
      ids.push_back(process.pid);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace pello::install
