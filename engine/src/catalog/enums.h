#pragma once
// The JSON names of the enumerations the catalog carries. Platform, channel and
// signature scheme accept only their names; an artifact format outside the table reads
// as `unknown`, so one release of a new kind is held back instead of the whole
// catalog failing.

#include <string_view>

#include "pello/engine.h"
#include "zembrot/json_reader.h"

namespace pello::catalog {

std::string_view json_name(Platform platform);
std::string_view json_name(Channel channel);
std::string_view json_name(SignatureScheme scheme);
std::string_view json_name(ArtifactFormat format);  // `unknown` is "unknown"
// The format's name in installers' messages: "AppZip", "AppTarGz", "Dmg", … "Unknown".
std::string_view upper_camel_name(ArtifactFormat format);
// The source's name in messages: "Pello", "Direct", "Store", "PackageManager", "Flatpak".
std::string_view upper_camel_name(InstallSource source);

zembrot::json::Read<Platform> read_platform(zembrot::json::Reader& r);
zembrot::json::Read<Channel> read_channel(zembrot::json::Reader& r);
zembrot::json::Read<SignatureScheme> read_scheme(zembrot::json::Reader& r);
zembrot::json::Read<ArtifactFormat> read_format(zembrot::json::Reader& r);

// The format named by a JSON string; `unknown` for any other string.
ArtifactFormat format_from_name(std::string_view name);

}  // namespace pello::catalog
