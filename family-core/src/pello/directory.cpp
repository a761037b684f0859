#include <stdlib.h>

#include "zembrot/handshake.h"
#include "zembrot/text.h"

namespace zembrot {
namespace {

// The variable's value when it is set and not empty.
std::optional<std::string> variable(const char* name) {
  const char* value = ::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::filesystem::path> handshake_dir() {
  // Taken exactly as set: the manager and its apps must agree on the folder, and any
  // rewriting (trimming, expansion) on one side only would split them.
  if (auto dir = variable("ZEMBROT_PELLO_DIR")) return std::filesystem::path(*dir);
  // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
  if (auto data = variable("XDG_DATA_HOME"); data && data->front() == '/')
    return std::filesystem::path(*data) / "Zembrot";
  if (auto home = variable("HOME"))
    return std::filesystem::path(*home) / ".local" / "share" / "Zembrot";
  return std::nullopt;
}

std::optional<std::string> pello_handshake_directory() {
  auto dir = handshake_dir();
  if (!dir) return std::nullopt;
  return lossy_path(*dir);
}

}  // namespace zembrot
