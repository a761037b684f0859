#pragma once
// A complete installer back-end without a file system: results are scripted per
// operation, every call is logged, and a throwing mode stands for a back-end that
// crashes in a blocking job.

#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "install/installer.h"

namespace pello::testing {

class FakeInstaller : public install::Installer {
 public:
  explicit FakeInstaller(Platform platform = Platform::linux,
                         std::set<ArtifactFormat> formats = {ArtifactFormat::appImage});

  // --- Scripting. Each queue is consumed one result per call; an empty queue gives the
  // default: success as an ordinary installer would report it.
  void script_stage(std::expected<install::Staged, PelloError> result);
  void script_apply(std::expected<install::Applied, PelloError> result);
  void script_restore(std::expected<install::Applied, PelloError> result);
  void script_launch(std::expected<void, PelloError> result);
  // An apply that failed after moving the kept copy back (or not).
  void fail_apply(std::string message, bool rolled_back);
  // What detect answers; none by default.
  void set_detect(std::function<std::optional<install::Installation>(const catalog::Listing&)> fn);
  // Where a fresh install lands by default: <root>/<expected name>.
  void set_install_root(std::filesystem::path root);
  // From now on every blocking operation throws std::runtime_error(message).
  void throw_on_calls(std::string message);

  // --- What happened.
  // One line per call: "supports appimage", "stage <productId> <version>",
  // "apply <productId> <version>", "restore <productId> <version>", "launch <productId>",
  // "detect", "set_install_location currentUser".
  std::vector<std::string> calls() const;
  std::vector<InstallLocation> locations() const;

  // --- The installer.
  Platform platform() const override;
  bool supports(ArtifactFormat format) const override;
  std::optional<install::Installation> detect(const catalog::Listing& listing) override;
  std::expected<install::Staged, PelloError> stage(const std::filesystem::path& download,
                                                   ArtifactFormat format,
                                                   const install::Expected& expected,
                                                   const std::filesystem::path& staging_folder) override;
  std::expected<install::Applied, PelloError> apply(const install::Staged& staged,
                                                    const install::Expected& expected,
                                                    const std::optional<install::Installation>& previous,
                                                    const std::filesystem::path& backup_folder) override;
  std::expected<install::Applied, PelloError> restore(const std::filesystem::path& kept,
                                                      const install::Expected& expected,
                                                      const install::Installation& current,
                                                      const std::filesystem::path& folder) override;
  std::expected<void, PelloError> launch(const install::Installation& installation) override;
  void set_install_location(InstallLocation location) override;

 private:
  void log(std::string line) const;
  void maybe_throw() const;

  const Platform platform_;
  const std::set<ArtifactFormat> formats_;
  mutable std::mutex lock_;
  mutable std::vector<std::string> calls_;
  std::vector<InstallLocation> locations_;
  std::deque<std::expected<install::Staged, PelloError>> stage_results_;
  std::deque<std::expected<install::Applied, PelloError>> apply_results_;
  std::deque<std::expected<install::Applied, PelloError>> restore_results_;
  std::deque<std::expected<void, PelloError>> launch_results_;
  std::function<std::optional<install::Installation>(const catalog::Listing&)> detect_;
  std::filesystem::path install_root_ = "/opt/apps";
  std::optional<std::string> throw_message_;
};

// The process list as a table of app paths and their process ids.
class FakeProcesses : public install::Processes {
 public:
  void set_running(const std::filesystem::path& app, std::vector<std::uint32_t> pids);
  void clear();
  // From now on `running` throws std::runtime_error(message).
  void throw_on_calls(std::string message);
  // The paths asked about, in order.
  std::vector<std::filesystem::path> asked() const;

  std::vector<std::uint32_t> running(const std::filesystem::path& app) override;

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<std::filesystem::path, std::vector<std::uint32_t>>> table_;
  std::vector<std::filesystem::path> asked_;
  std::optional<std::string> throw_message_;
};

}  // namespace pello::testing
