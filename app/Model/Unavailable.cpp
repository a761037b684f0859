/*
 * Starts from a default-constructed snapshot and sets only its settings, catalog state and
 * updates, so the app list stays as construction leaves it.
 */
#include "Unavailable.h"

pello::PelloSettings pelloSettingsDefaults() { return pello::PelloSettings{}; }

pello::Snapshot snapshotUnavailable(std::string message) {
  pello::Snapshot snapshot;
  snapshot.settings = pelloSettingsDefaults();
  snapshot.catalog.fetchedAt = std::nullopt;
  snapshot.catalog.offline = true;
  snapshot.catalog.error = pello::ErrorView{"config", std::move(message), false, 0};
  snapshot.updates = pello::UpdatesStatus{};
  return snapshot;
}
