// Restart to update and open app: the two operations on one installed app that run on
// the caller's thread.

#include <algorithm>

#include "engine/engine.h"
#include "system/launch.h"
#include "zembrot/text.h"

namespace pello::engine {
namespace {

constexpr std::string_view kQuitCapability = "quit-for-update";
// Opens a URL with the desktop's handler for its scheme.
constexpr const char* kUrlOpener = "xdg-open";

}  // namespace

std::expected<void, PelloError> Engine::restart_to_update(std::string_view productId) const {
  Inner& inner = *inner_;
  bool understands_quit = false;
  std::string path;
  {
    std::unique_lock writing(inner.writer_lock);
    FileWrites writes;
    std::unique_lock hold(inner.state_lock);
    State& state = inner.state;
    auto report = state.reports.find(std::string(productId));
    if (report != state.reports.end()) {
      const std::vector<std::string>& supports = report->second.supports;
      understands_quit = std::find(supports.begin(), supports.end(), kQuitCapability) != supports.end();
    }
    auto receipt = state.library.receipts.find(std::string(productId));
    if (receipt == state.library.receipts.end() || !receipt->second.staged)
      return std::unexpected(PelloError(PelloError::NothingToRollBack{std::string(productId)}));
    receipt->second.relaunch = true;
    path = zembrot::lossy_path(receipt->second.path);
    inner.take_library(state, writes);
    hold.unlock();
    // The mark stays in memory when it can't be written: the apply still relaunches.
    (void)inner.write(std::move(writes));
  }
  // Only a product with a report gets here, and report names are lower-case letters,
  // digits and hyphens: the URL needs no escaping. It goes to the opener as one
  // argument, never through a shell.
  if (understands_quit && inner.config.outside_sandbox) {
    std::string url = "zembrot-" + std::string(productId) + "://pello/quit-for-update";
    if (!install::start_command(kUrlOpener, {url})) return {};
  }
  inner.events.emit(event::quitRequested{std::string(productId), std::move(path)});
  return {};
}

std::expected<void, PelloError> Engine::open_app(std::string_view productId) const {
  std::optional<install::Installation> installation;
  {
    std::lock_guard hold(inner_->state_lock);
    auto found = inner_->state.installations.find(std::string(productId));
    if (found != inner_->state.installations.end()) installation = found->second;
  }
  if (!installation) return std::unexpected(PelloError(PelloError::UnknownApp{std::string(productId)}));
  return inner_->installer->launch(*installation);
}

}  // namespace pello::engine
