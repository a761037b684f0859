#include "platform/services.h"

#include <filesystem>
#include <memory>

#include "api/http_backend.h"
#include "settings/settings_file.h"
#include "system/platform_installer.h"
#include "system/processes.h"

namespace pello::platform {

std::expected<engine::Services, PelloError> services(const engine::EngineConfig& config,
                                                     const CodeSigning& code_signing,
                                                     const std::optional<std::string>& sandbox_root) {
  return services_with(config, code_signing, sandbox_root, api::ClientOptions{});
}

std::expected<engine::Services, PelloError> services_with(
    const engine::EngineConfig& config, const CodeSigning& code_signing,
    const std::optional<std::string>& sandbox_root, const api::ClientOptions& options) {
  const std::filesystem::path data_dir(config.dataDir);
  // Only the install location is used; missing or damaged settings give the default.
  const PelloSettings settings = settings::load(data_dir / "settings.json");

  auto backend = api::HttpBackend::create(
      config.apiUrl, api::user_agent(config.pelloVersion, config.platform), options);
  if (!backend) return std::unexpected(std::move(backend.error()));

  // Outside a sandbox the bundle and AppImage installers make their folders, and so the
  // receipts' paths and the desktop entries' Exec lines, from HOME: a relative one would
  // name other places from every other working folder, so it stops the engine as an
  // empty data directory does.
  const std::optional<std::string> home = options.environment("HOME");
  if (!sandbox_root && config.platform != Platform::windows && home && !home->starts_with('/'))
    return std::unexpected(PelloError(PelloError::Config{"HOME must be an absolute path"}));

  install::InstallerSetup setup{
      .platform = config.platform,
      .data_dir = data_dir,
      .sandbox_root = sandbox_root ? std::optional<std::filesystem::path>(*sandbox_root)
                                   : std::nullopt,
      .home = home,
      .xdg_data_home = options.environment("XDG_DATA_HOME"),
      .install_location = settings.installLocation,
      .code_signing = code_signing,
  };

  return engine::Services{
      .backend = std::make_shared<api::HttpBackend>(std::move(*backend)),
      .installer = install::platform_installer(setup),
      .processes = std::make_shared<install::SystemProcesses>(),
      .account = std::make_shared<SignedOut>(),
  };
}

}  // namespace pello::platform
