#pragma once
// The host app's side of the local automation server: the records it passes in and gets
// back, the errors, and the three callback interfaces it implements.
//
// Binding rules, which both sides rely on:
// - records are plain structs whose fields keep the host's lowerCamel names in
//   declaration order;
// - each error is a struct whose `kind` is numbered from 1 in declaration order, with
//   the payload fields that kind carries;
// - operations that can fail return std::expected<…, the error>;
// - callback objects are handed over as std::shared_ptr and may be called from any
//   thread, several at once.
//
// Text is UTF-8 throughout. A host text that isn't (a result, a resource's text, URI or
// media type, a stored client's fields) is treated as a failure of the host's callback.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrot::ffi::local_server {
class CallState;
}
namespace zembrot::local_server {
struct Shared;
class Running;
}

namespace zembrot {

// ---- Records -------------------------------------------------------------------------

struct LocalServerConfig {
  std::string name;
  std::string title;
  std::string version;
  std::optional<std::string> instructions;
  std::vector<std::string> allowedOrigins;
  std::uint64_t maxBodyBytes = 0;
  std::uint32_t rateLimitBurst = 0;
  double rateLimitPerSecond = 0;
  std::uint64_t handlerTimeoutMs = 0;
};

struct LocalAction {
  std::string name;
  std::string title;
  std::string description;
  std::string inputSchemaJson;
  std::optional<std::string> outputSchemaJson;
  std::string scope;
  bool readOnly = false;
  bool destructive = false;
  bool idempotent = false;
  bool openWorld = false;
};

struct LocalResource {
  std::string uri;
  std::string name;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> mimeType;
  std::string scope;
};

// The content of a resource: text, or bytes of any length (none included).
struct LocalResourceBody {
  enum class Kind : std::uint8_t { text = 1, blob = 2 };
  Kind kind = Kind::text;
  std::string text;                // kind text
  std::vector<std::uint8_t> data;  // kind blob

  static LocalResourceBody fromText(std::string text) { return {Kind::text, std::move(text), {}}; }
  static LocalResourceBody fromData(std::vector<std::uint8_t> data) { return {Kind::blob, {}, std::move(data)}; }
  bool operator==(const LocalResourceBody&) const = default;
};

struct LocalResourceContent {
  std::string uri;
  std::optional<std::string> mimeType;
  LocalResourceBody body;
  bool operator==(const LocalResourceContent&) const = default;
};

struct LocalCaller {
  std::string clientId;
  std::string clientName;
  std::vector<std::string> scopes;
  bool operator==(const LocalCaller&) const = default;
};

struct LocalClient {
  std::string id;
  std::string name;
  std::vector<std::string> scopes;
  std::int64_t createdAt = 0;
  std::optional<std::int64_t> lastUsedAt;
  bool operator==(const LocalClient&) const = default;
};

struct LocalNewClient {
  std::string id;
  std::string name;
  std::vector<std::string> scopes;
  std::string token;
};

struct LocalStoredClient {
  std::string id;
  std::string name;
  std::vector<std::string> scopes;
  std::string tokenHash;
  std::int64_t createdAt = 0;
  bool operator==(const LocalStoredClient&) const = default;
};

struct LocalAuditEvent {
  std::int64_t time = 0;
  std::optional<std::string> clientId;
  std::string surface;  // "mcp" or "rest"
  std::string operation;
  std::optional<std::string> action;
  std::string outcome;
  std::uint16_t status = 0;
  std::uint64_t durationMs = 0;
  bool operator==(const LocalAuditEvent&) const = default;
};

// ---- Errors ----------------------------------------------------------------------------

struct LocalServerError {
  enum class Kind : std::uint8_t {
    InvalidConfiguration = 1,
    PortUnavailable = 2,
    AlreadyRunning = 3,
    InvalidClient = 4,
    TooManyClients = 5,
    Store = 6,
    Internal = 7,
  };
  Kind kind = Kind::Internal;
  std::uint16_t port = 0;  // PortUnavailable, AlreadyRunning
  std::string message;     // every kind but AlreadyRunning and TooManyClients

  static LocalServerError invalidConfiguration(std::string m) { return {Kind::InvalidConfiguration, 0, std::move(m)}; }
  static LocalServerError portUnavailable(std::uint16_t p, std::string m) { return {Kind::PortUnavailable, p, std::move(m)}; }
  static LocalServerError alreadyRunning(std::uint16_t p) { return {Kind::AlreadyRunning, p, {}}; }
  static LocalServerError invalidClient(std::string m) { return {Kind::InvalidClient, 0, std::move(m)}; }
  static LocalServerError tooManyClients() { return {Kind::TooManyClients, 0, {}}; }
  static LocalServerError store(std::string m) { return {Kind::Store, 0, std::move(m)}; }
  static LocalServerError internal(std::string m) { return {Kind::Internal, 0, std::move(m)}; }
  bool operator==(const LocalServerError&) const = default;
};

struct LocalActionError {
  enum class Kind : std::uint8_t { InvalidInput = 1, NotFound = 2, Failed = 3, Internal = 4 };
  Kind kind = Kind::Internal;
  std::string message;

  static LocalActionError invalidInput(std::string m) { return {Kind::InvalidInput, std::move(m)}; }
  static LocalActionError notFound(std::string m) { return {Kind::NotFound, std::move(m)}; }
  static LocalActionError failed(std::string m) { return {Kind::Failed, std::move(m)}; }
  static LocalActionError internal(std::string m) { return {Kind::Internal, std::move(m)}; }
  bool operator==(const LocalActionError&) const = default;
};

struct LocalStoreError {
  enum class Kind : std::uint8_t { Failed = 1 };
  Kind kind = Kind::Failed;
  std::string message;

  static LocalStoreError failed(std::string m) { return {Kind::Failed, std::move(m)}; }
  bool operator==(const LocalStoreError&) const = default;
};

struct LocalInstallError {
  enum class Kind : std::uint8_t { Invalid = 1 };
  Kind kind = Kind::Invalid;
  std::string message;

  static LocalInstallError invalid(std::string m) { return {Kind::Invalid, std::move(m)}; }
  bool operator==(const LocalInstallError&) const = default;
};

// ---- Completing an asynchronous call ----------------------------------------------------

// Why the core stopped caring about a call: it took the call's outcome (`finished`), or
// it gave up waiting (`cancelled`: the time limit passed or the request went away).
enum class LocalCallEnd : std::uint8_t { finished = 1, cancelled = 2 };

// What the two completion objects share. The object holds only the call's shared state,
// so it stays safe to use after the server, and its runtime, are gone.
class LocalCall {
 public:
  explicit LocalCall(std::shared_ptr<ffi::local_server::CallState> state);
  LocalCall(const LocalCall&) = delete;
  LocalCall& operator=(const LocalCall&) = delete;

  // `done` runs exactly once, when the core is done with the call: on the thread that
  // completes or abandons it, or at once when that has already happened. Stop the work
  // on `cancelled`. A later registration replaces an earlier one that hasn't run yet.
  void onDone(std::function<void(LocalCallEnd)> done);
  // Whether the core has abandoned the call.
  bool isCancelled() const;

 protected:
  ~LocalCall();
  std::shared_ptr<ffi::local_server::CallState> state_;
};

// The completion of one callAction. Call succeed or fail once, from any thread, even
// inside callAction; later calls, and calls after the core gave up, are ignored.
// Releasing the last reference without either fails the call as an internal error.
class LocalActionCompletion final : public LocalCall {
 public:
  using LocalCall::LocalCall;
  ~LocalActionCompletion();
  void succeed(std::string resultJson);
  void fail(LocalActionError error);
};

// The completion of one readResource, under the same rules.
class LocalResourceCompletion final : public LocalCall {
 public:
  using LocalCall::LocalCall;
  ~LocalResourceCompletion();
  void succeed(std::vector<LocalResourceContent> contents);
  void fail(LocalActionError error);
};

// ---- Callback interfaces ------------------------------------------------------------------

// Runs the host's actions and reads its resources. Both operations are called on one of
// the server's two worker threads and must not block it: start the work, return, and
// complete later. An exception thrown out of either becomes an internal error of the
// call.
class LocalActionHandler {
 public:
  virtual ~LocalActionHandler() = default;
  // `inputJson` is compact JSON with the keys of every object in ascending byte order.
  // The result must be one JSON value of any type.
  virtual void callAction(std::string name, std::string inputJson, LocalCaller caller,
                          std::shared_ptr<LocalActionCompletion> completion) = 0;
  virtual void readResource(std::string uri, LocalCaller caller,
                            std::shared_ptr<LocalResourceCompletion> completion) = 0;
};

// Keeps the automation clients. Each operation is synchronous and runs on the host thread
// that called the server operation needing it. An exception counts as a failure whose
// message is the exception's text.
class LocalClientStore {
 public:
  virtual ~LocalClientStore() = default;
  virtual std::expected<std::vector<LocalStoredClient>, LocalStoreError> loadClients() = 0;
  virtual std::expected<void, LocalStoreError> saveClient(LocalStoredClient client) = 0;
  virtual std::expected<void, LocalStoreError> deleteClient(std::string id) = 0;
};

// Receives one event per handled request, synchronously on the worker thread that
// handled it; a slow sink delays every response. It must return normally: anything it
// throws is dropped.
class LocalAuditSink {
 public:
  virtual ~LocalAuditSink() = default;
  virtual void record(LocalAuditEvent event) = 0;
};

// ---- The server object ------------------------------------------------------------------

// One local automation server. Made stopped; its clients can be managed whether it runs
// or not. Any thread may call any operation.
class LocalServer {
 public:
  // Checks the actions and resources (their schema texts first), then the configuration,
  // then loads the stored clients: `store->loadClients` is called exactly once, and only
  // when everything else is valid. Faults: InvalidConfiguration with the first fault's
  // message; Store with the store's message; Internal when an argument can't be taken
  // (a missing callback object, text that isn't UTF-8).
  static std::expected<std::shared_ptr<LocalServer>, LocalServerError> create(
      LocalServerConfig config, std::vector<LocalAction> actions, std::vector<LocalResource> resources,
      std::shared_ptr<LocalActionHandler> handler, std::shared_ptr<LocalClientStore> store,
      std::shared_ptr<LocalAuditSink> audit);

  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  ~LocalServer();

  // A new client with the given name (trimmed) and scopes (sorted, without duplicates).
  // Its token is in the answer and nowhere else: only its hash is stored. Calls the
  // store's saveClient on this thread.
  std::expected<LocalNewClient, LocalServerError> createClient(std::string name, std::vector<std::string> scopes);
  // Every client, oldest first.
  std::vector<LocalClient> listClients();
  // Deletes the client from the store (on this thread), then forgets it, its MCP
  // sessions and its rate-limit bucket. An unknown id is no error.
  std::expected<void, LocalServerError> revokeClient(std::string id);

  // Listens on 127.0.0.1:`port` (0: a port the system picks) and answers the bound port.
  // AlreadyRunning with the running port while started; PortUnavailable with `port` and
  // the system's text when the socket can't be set up; Internal when the listener can't
  // be registered or the server's threads can't start. A failed start leaves the object
  // stopped.
  std::expected<std::uint16_t, LocalServerError> start(std::uint16_t port);
  // Closes the listener (waiting up to 2 s for that), then ends every MCP session. Open
  // connections finish in the background: idle ones close at once, a request under way
  // gets 3 s to be answered. Nothing happens on a stopped object.
  void stop();
  bool isRunning();
  std::optional<std::uint16_t> port();
  // "http://127.0.0.1:<port>/mcp" while started.
  std::optional<std::string> mcpUrl();
  // The OpenAPI document as compact JSON, naming the listener's address while started.
  std::string openapiJson();

  // The state shared with the server's own machinery.
  const std::shared_ptr<local_server::Shared>& shared() const { return shared_; }

 private:
  explicit LocalServer(std::shared_ptr<local_server::Shared> shared);
  std::shared_ptr<local_server::Shared> shared_;
  std::mutex running_lock_;
  // Releasing the object signals a running listener to stop, without waiting.
  std::unique_ptr<local_server::Running> running_;
};

// ---- Configuration for MCP client applications ---------------------------------------------

// Each checks the server name, the server's MCP URL (http on 127.0.0.1, localhost or [::1]
// with a port and a path) and the client token first, and fails with the first rule
// broken. The results carry the token, as the applications need it to connect.

// A command line that adds the server to Claude Code.
std::expected<std::string, LocalInstallError> mcp_claude_code_command(std::string_view name, std::string_view url,
                                                                      std::string_view token);
// Claude Desktop's configuration document naming the bridge program, pretty-printed.
std::expected<std::string, LocalInstallError> mcp_claude_desktop_config(std::string_view name,
                                                                        std::string_view bridgePath,
                                                                        std::string_view url, std::string_view token);
// Cursor's install link.
std::expected<std::string, LocalInstallError> mcp_cursor_install_link(std::string_view name, std::string_view url,
                                                                      std::string_view token);
// Visual Studio Code's install link.
std::expected<std::string, LocalInstallError> mcp_vscode_install_link(std::string_view name, std::string_view url,
                                                                      std::string_view token);

}  // namespace zembrot
