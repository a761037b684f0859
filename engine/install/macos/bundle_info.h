#pragma once
// What an app bundle says about itself in its Info.plist, and the proof that a bundle
// is the app the engine expects.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "install/installer.h"
#include "pello/engine.h"

namespace pello::install {

struct BundleInfo {
  std::string identifier;                 // CFBundleIdentifier
  std::string version;                    // CFBundleShortVersionString; empty when missing
  std::optional<std::string> build;       // CFBundleVersion
  std::optional<std::string> executable;  // CFBundleExecutable
  bool operator==(const BundleInfo&) const = default;
};

// Reads "Contents/Info.plist" of `bundle` in its binary, XML or text form. None when the
// file is missing, unreadable, no regular file, or refused unparsed as hostile (over
// 1 MiB, nested hundreds deep, expanding into over a million nodes, looping, a NUL in a
// key or anywhere in XML); when its top level is no dictionary, or it names no string
// CFBundleIdentifier. The other keys count as missing unless they are strings without a
// NUL byte.
std::optional<BundleInfo> bundle_info(const std::filesystem::path& bundle);

// Identifier, version and build (when `expected` names a non-empty one) compared as
// exact texts; each mismatch, and an unreadable Info.plist, is `Verification`.
std::expected<BundleInfo, PelloError> check_bundle(const std::filesystem::path& bundle,
                                                   const Expected& expected);

}  // namespace pello::install
