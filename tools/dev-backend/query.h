#pragma once
// What the server reads from a request's target and from its own command line.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "pello/engine.h"

namespace pello::dev_backend {

struct CatalogQuery {
  Platform platform = Platform::linux;
  Channel channel = Channel::stable;
  std::optional<std::uint8_t> bucket;
  std::string locale;
};

// The catalog's form-urlencoded query ("+" for a space). Platform, channel and locale
// are required, the bucket (0 to 99) optional; a repeated key, a value that doesn't
// decode or doesn't name a case fails with a short reason.
std::expected<CatalogQuery, std::string> parse_catalog_query(std::string_view query);

// The file name an "/artifacts/<name>" target asks for: one plain name, never a path.
// None for an empty name, "." or "..", or one holding "/", "\", NUL or "..", whether
// written plainly or percent-encoded.
std::optional<std::string> artifact_name(std::string_view encoded);

struct ListenAddress {
  std::string host;  // an address, ready for make_address
  std::uint16_t port = 0;
};

// "127.0.0.1:PORT", "[::1]:PORT" or "localhost:PORT"; any other host is refused, the
// server listens on loopback only.
std::expected<ListenAddress, std::string> parse_listen(std::string_view text);

}  // namespace pello::dev_backend
