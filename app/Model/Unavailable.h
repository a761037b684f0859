#pragma once
// The values the fallback engine is built from.

#include <pello/engine.h>

#include <string>

// The engine's settings record at its defaults (automatic updates on, launch at login on,
// no per-app overrides).
pello::PelloSettings pelloSettingsDefaults();

// A snapshot saying that nothing is available: no apps, and an offline catalog that was
// never fetched, whose error has the code "config" and the given message.
pello::Snapshot snapshotUnavailable(std::string message);
