#pragma once
// The update-key document compiled into the engine (from the build option
// ZEMBROT_UPDATE_KEYS); a build without one trusts only the configured keys.

#include <cstddef>
#include <optional>
#include <string_view>

namespace pello::keys {

extern const bool builtin_document_present;
extern const unsigned char builtin_document_bytes[];
extern const std::size_t builtin_document_size;

// The embedded document's bytes, or none when the build has no document.
inline std::optional<std::string_view> builtin_document() {
  if (!builtin_document_present) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(builtin_document_bytes),
                          builtin_document_size);
}

}  // namespace pello::keys
