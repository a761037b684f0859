#pragma once
// The core's own view of the host's three callback objects. The adaptors in ffi/ put the
// host's objects behind these; everything else in the server talks only to these.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zembrot::local_server {

// Which interface a request was for; it picks the error body form and the audit surface.
enum class Surface { rest, mcp };

// The client making a request, as handlers learn it.
struct Caller {
  std::string id;
  std::string name;
  std::vector<std::string> scopes;
};

struct ActionCall {
  std::string name;
  nlohmann::json input;
  Caller caller;
};

struct ResourceRead {
  std::string uri;
  Caller caller;
};

// Text stays text and bytes stay bytes.
using ResourceBody = std::variant<std::string, std::vector<std::uint8_t>>;

struct ResourceContent {
  std::string uri;
  std::optional<std::string> mime_type;
  ResourceBody body;
  bool operator==(const ResourceContent&) const = default;
};

struct ActionError {
  enum class Kind { invalid_input, not_found, failed, internal };
  Kind kind = Kind::internal;
  std::string message;
  bool operator==(const ActionError&) const = default;
};

using ActionResult = std::expected<nlohmann::json, ActionError>;
using ReadResult = std::expected<std::vector<ResourceContent>, ActionError>;

// Both operations finish when the host completes the call. Cancelling the awaiting
// operation (terminal cancellation) abandons the call: the host is told to stop and a
// late answer is dropped. As with any Asio operation, the cancellation must be emitted
// from the executor the call is awaited on (a strand when the runtime has several
// threads).
class ActionHandler {
 public:
  virtual ~ActionHandler() = default;
  virtual boost::asio::awaitable<ActionResult> call_action(ActionCall call) = 0;
  virtual boost::asio::awaitable<ReadResult> read_resource(ResourceRead read) = 0;
};

// A client as the store keeps it; `token_hash` is the Base64url text of the digest.
struct ClientRecord {
  std::string id;
  std::string name;
  std::vector<std::string> scopes;
  std::string token_hash;
  std::int64_t created_at = 0;
  bool operator==(const ClientRecord&) const = default;
};

// Failures are the store's own message.
class ClientStore {
 public:
  virtual ~ClientStore() = default;
  virtual std::expected<std::vector<ClientRecord>, std::string> load() = 0;
  virtual std::expected<void, std::string> save(const ClientRecord& record) = 0;
  // The store's "delete" (a keyword in C++).
  virtual std::expected<void, std::string> delete_(std::string_view id) = 0;
};

// The finished audit record of one request.
struct AuditEvent {
  std::int64_t time = 0;
  std::optional<std::string> client_id;
  Surface surface = Surface::rest;
  std::string operation;
  std::optional<std::string> action;
  std::string outcome;
  std::uint16_t status = 0;
  std::uint64_t duration_ms = 0;
};

class AuditSink {
 public:
  virtual ~AuditSink() = default;
  virtual void record(const AuditEvent& event) = 0;
};

}  // namespace zembrot::local_server
