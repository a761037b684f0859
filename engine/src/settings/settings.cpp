// The rules of the settings record itself: per-app overrides and following beta.

#include <algorithm>

#include "pello/engine.h"

namespace pello {

const AppSettings* PelloSettings::app(std::string_view productId) const {
  // A list from the file or from setSettings may repeat a product; the first counts.
  for (const AppSettings& entry : apps)
    if (entry.productId == productId) return &entry;
  return nullptr;
}

void PelloSettings::set_app(std::string_view productId, std::optional<bool> automaticUpdates,
                            std::optional<bool> betaChannel) {
  std::erase_if(apps, [&](const AppSettings& entry) { return entry.productId == productId; });
  if (!automaticUpdates && !betaChannel) return;
  apps.push_back(AppSettings{std::string(productId), automaticUpdates, betaChannel});
  // Byte order (std::string compares as unsigned char); stable so that repeats from a
  // read list keep their order.
  std::stable_sort(apps.begin(), apps.end(), [](const AppSettings& a, const AppSettings& b) {
    return a.productId < b.productId;
  });
}

bool PelloSettings::follow_beta(std::string_view productId, bool tester) {
  // Alpha includes beta.
  if (tester && alphaChannel) return false;
  const AppSettings* entry = app(productId);
  bool follows = entry != nullptr && entry->betaChannel ? *entry->betaChannel : betaChannel;
  if (follows) return false;
  std::optional<bool> automatic = entry != nullptr ? entry->automaticUpdates : std::nullopt;
  set_app(productId, automatic, true);
  return true;
}

}  // namespace pello
