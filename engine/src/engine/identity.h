#pragma once
// Knowing which version a copy on disk is: by the stamp the engine recorded when it put
// the copy there, or, when the stamp no longer tells, by checking the copy against the
// signature of the release it should be.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "catalog/catalog.h"
#include "library/library.h"
#include "pello/engine.h"

namespace pello::engine {

// The stamp of what is at `path` now (the entry itself, never what a link points to);
// none when nothing is there.
std::optional<library::Stamp> stamp_of(const std::filesystem::path& path);

// Whether nothing at all is at `path`, not even a dangling link. A path that can't be
// looked at (no permission, an input/output error) may still hold the copy: false.
bool nothing_at(const std::filesystem::path& path);

// What vouches for a release's bytes once installed: only an AppImage is installed as
// the artifact itself, so only its copy can be checked against the signature.
std::optional<library::Identity> identity_of(const catalog::Release& release);

// A copy as a record describes it: where, which version, and how to know it.
struct Described {
  const std::filesystem::path& path;
  std::string_view version;
  const std::optional<library::Stamp>& stamp;
  const std::optional<library::Identity>& identity;
};

enum class Holds { yes, no, unknown };

// Whether `copy.path` holds the version described: `yes` when its stamp matches or its
// signature verifies, `no` when neither does (or nothing is there), `unknown` when the
// record has neither a stamp nor an identity (a receipt from before they were kept).
// Reads the whole file only when the stamp doesn't match.
Holds holds(const Described& copy, std::string_view productId, const std::vector<UpdateKey>& keys);

}  // namespace pello::engine
