/*
 * Assembles everything the interface shows from one engine state: the app records first, then
 * account, settings, catalog status and update status. The count of available updates is taken
 * from the finished records, so it must come after them.
 */
#include "engine/config.h"
#include "engine/state.h"
#include "policy/evaluate.h"
#include "schedule/schedule.h"
#include "view/view.h"

namespace pello::view {

Snapshot snapshot(const engine::State& state, const engine::EngineConfig& config,
                  const policy::Evaluator& evaluator) {
  Snapshot out;
  // Before a catalog is loaded the app list stays empty and `pello` unset, while the other parts
  // are still filled in.
  if (state.catalog) {
    for (const auto& listing : state.catalog->apps)
      if (shown(state, listing)) out.apps.push_back(app_view(state, config, evaluator, listing));
    if (state.catalog->pello)
      out.pello = pello_view(state, config, evaluator, *state.catalog->pello);
  }
  if (state.account_library) out.account = AccountView{state.account_library->account};
  out.settings = state.settings;

  out.catalog.fetchedAt = state.catalog_fetched_at;
  out.catalog.error = state.catalog_error;
  // Any stored catalog error reads as offline, whatever its cause.
  out.catalog.offline = state.catalog_error.has_value();

  // `checking` is a number in the state, and the flag holds as long as it is above zero.
  out.updates.checking = state.checking > 0;
  out.updates.lastCheck = state.library.lastCheck;
  out.updates.nextCheck = schedule::next_check(state);
  out.updates.deferral = state.deferral;
  // Only installed apps with an update count; the manager's own record is not in `apps`.
  for (const auto& app : out.apps)
    if (app.installed && app.available) ++out.updates.available;
  return out;
}

}  // namespace pello::view
