/*
 * Splits the apps into two lists that share no app, since `available` turns away what `isStaged`
 * accepts, and derives the attention count and the update-all test from those lists.
 */
#include "UpdatesPresentation.h"

#include <algorithm>

#include "AppPresentation.h"

namespace {

bool isStaged(const pello::AppView& app) {
  return app.installed && app.installed->stagedVersion.has_value();
}

}  // namespace

std::vector<pello::AppView> UpdatesPresentation::ready() const {
  std::vector<pello::AppView> result;
  std::ranges::copy_if(apps, std::back_inserter(result), isStaged);
  return result;
}

std::vector<pello::AppView> UpdatesPresentation::available() const {
  std::vector<pello::AppView> result;
  std::ranges::copy_if(apps, std::back_inserter(result), [](const pello::AppView& app) {
    return app.installed && !isStaged(app) && !isUpdatedElsewhere(*app.installed) &&
           (app.available || isBusy(app.activity));
  });
  return result;
}

std::optional<pello::AppView> UpdatesPresentation::updating() const {
  auto found = std::ranges::find_if(apps, [](const auto& app) { return isBusy(app.activity); });
  if (found == apps.end()) return std::nullopt;
  return *found;
}

int UpdatesPresentation::attentionCount() const {
  int count = 0;
  // Each app in `ready()` has passed `isStaged`, so `installed` holds a value here.
  for (const auto& app : ready())
    if (app.installed->running) ++count;
  // This list also holds busy apps without a release, so the release is tested again and such an
  // app adds nothing.
  for (const auto& app : available())
    if (app.available && !app.automaticUpdates) ++count;
  return count;
}

bool UpdatesPresentation::canUpdateAll() const {
  return std::ranges::any_of(available(), [](const pello::AppView& app) {
    return app.available && !isBusy(app.activity);
  });
}
