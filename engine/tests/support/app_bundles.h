#pragma once
// App bundles and archives of them for the bundle installer's tests, made on disk and by
// the real archivers (GNU tar, zip, plistutil).

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "install/installer.h"

namespace pello::test_support {

// An XML Info.plist with these string keys.
std::string xml_plist(const std::map<std::string, std::string>& strings);

// The keys of an app: CFBundleIdentifier `identifier`, CFBundleShortVersionString
// `version`, CFBundleExecutable "run".
std::map<std::string, std::string> app_keys(const std::string& identifier, const std::string& version);

// Makes `bundle` with "Contents/Info.plist" holding `info_plist` and an executable
// "Contents/MacOS/run" that writes its process id to `marker` when one is given.
void make_bundle(const std::filesystem::path& bundle, const std::string& info_plist,
                 const std::filesystem::path& marker = {});

// Runs a tool, throwing with its standard error when it fails.
void run_tool(const std::string& program, const std::vector<std::string>& arguments);

// GNU tar -czf `archive` -C `folder` `names`…
void tar_gz(const std::filesystem::path& archive, const std::filesystem::path& folder,
            const std::vector<std::string>& names);

// The Expected of Notes: "com.example.notes", version `version`, no build.
install::Expected notes(const std::string& version);

}  // namespace pello::test_support
