#pragma once
// Talking to a started server the way outside clients do: the curl command, and raw
// sockets for requests curl can't form, all on 127.0.0.1.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_host.h"

namespace zembrot::test_support {

struct Reply {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
  std::size_t count(std::string_view name) const;
};

// The first response in `text`; status 0 when there is none.
Reply parse_reply(std::string_view text);

// Runs curl with "-s -i" and the arguments; the raw output, or none when curl failed.
std::optional<std::string> curl(const std::vector<std::string>& arguments);

// A connected TCP socket to 127.0.0.1:port (or -1).
int connect_to(std::uint16_t port, const char* address = "127.0.0.1");
void send_text(int fd, std::string_view text);
// Everything the server sends until it closes the connection or `limit` passes.
std::string read_until_close(int fd, std::chrono::milliseconds limit = std::chrono::seconds(5));
// One whole response (head and Content-Length body), or what came before `limit`.
std::string read_response(int fd, std::chrono::milliseconds limit = std::chrono::seconds(5));
// Whether the server has closed the connection (within `limit`), reading what is left.
bool closed_by_server(int fd, std::chrono::milliseconds limit = std::chrono::seconds(2));

// A started server over the test host with a "read" client and a "read"+"write" client.
struct NetServer {
  explicit NetServer(LocalServerConfig config = valid_config(), std::vector<LocalAction> actions = sample_actions());
  ~NetServer();

  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(port) + std::string(path); }
  std::string bearer(const std::string& token) const { return "Authorization: Bearer " + token; }
  // "METHOD path HTTP/1.1" with Host, the extra header lines (each ending in CRLF) and a
  // Content-Length for the body.
  std::string request(std::string_view method, std::string_view path, std::string_view headers = "",
                      std::string_view body = "") const;

  std::shared_ptr<ScriptedHandler> handler = std::make_shared<ScriptedHandler>();
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  std::shared_ptr<RecordingAudit> audit = std::make_shared<RecordingAudit>();
  std::shared_ptr<LocalServer> server;
  std::uint16_t port = 0;
  LocalNewClient reader, writer;
};

// How many threads of this process are named `name` (cut to 15 bytes).
std::size_t threads_named(std::string_view name);
std::size_t thread_count();
std::size_t open_descriptors();
// Waits until `condition` holds or `limit` passes; whether it held.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace zembrot::test_support
