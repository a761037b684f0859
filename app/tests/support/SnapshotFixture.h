#pragma once
// Snapshots for tests and screenshots, written as JSON fixtures. Members left out keep
// the record's defaults. Throws std::runtime_error on a file that can't be read.

#include <pello/engine.h>

#include <filesystem>
#include <string_view>

pello::Snapshot snapshotFromJSON(std::string_view text);
pello::Snapshot readSnapshotFixture(const std::filesystem::path& path);
