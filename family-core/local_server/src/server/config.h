#pragma once
// The server's validated configuration, built once from the host's record and never
// changed afterwards.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zembrot/local_server.h"

namespace zembrot::local_server {

struct ServerConfig {
  std::string name;
  std::string title;    // as given, untrimmed
  std::string version;  // as given, untrimmed
  std::vector<std::string> allowed_origins;
  std::optional<std::string> instructions;
  std::chrono::nanoseconds handler_timeout{0};
  std::chrono::nanoseconds header_read_timeout = std::chrono::seconds(10);
  std::chrono::nanoseconds body_read_timeout = std::chrono::seconds(10);
  std::uint64_t max_body_bytes = 0;
  double rate_limit_per_second = 0;
  std::uint32_t rate_limit_burst = 0;
  std::size_t max_connections = 32;
};

// The host's record as the server's configuration. A handler time limit too long for a
// duration (more than about 292 years) is held at the longest duration.
ServerConfig server_config(const LocalServerConfig& config);

// The first fault of the configuration, as the message of InvalidConfiguration.
std::optional<std::string> config_fault(const ServerConfig& config);

// scheme://host[:port]: a lower-case scheme of letters, "+", "-" and "."; a host part of
// printable ASCII without upper case, "/", "?", "#", "@" or space.
bool is_origin(std::string_view entry);

}  // namespace zembrot::local_server
