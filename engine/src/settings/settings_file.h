#pragma once
// "settings.json": the settings record as the engine writes and reads it.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string_view>

#include "pello/engine.h"
#include "zembrot/json_reader.h"

namespace pello::settings {

// Every key, in declaration order; an absent override as null.
nlohmann::ordered_json to_json(const PelloSettings& settings);

// The strict read: unknown keys skipped, missing keys defaulted, anything else wrong
// (a repeat, a wrong type, an unknown install location, trailing text) fails.
zembrot::json::Read<PelloSettings> parse(std::string_view text);

// The file's settings, or the defaults when it is missing, unreadable or (then moved
// aside) unparsable.
PelloSettings load(const std::filesystem::path& path);

std::string_view install_location_name(InstallLocation location);

}  // namespace pello::settings
