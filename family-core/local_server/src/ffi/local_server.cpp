// The server object as the host app sees it: construction in its fixed order, and the
// client operations.


#include "ffi/adaptors.h"
#include "openapi/document.h"
#include "server/server.h"
#include "server/shared.h"
#include "zembrot/text.h"

namespace zembrot {

namespace {

namespace core = zembrot::local_server;

// The texts the server hands to MCP clients as they are must be UTF-8, or every JSON
// answer holding them would fail later; what isn't can't be taken across, and is refused
// before any of the server's own checks, naming the argument. (The name and origins have
// ASCII rules of their own, which report them.)
std::optional<LocalServerError> undecodable(const LocalServerConfig& config) {
  auto bad = [](std::string_view argument) {
    return LocalServerError::internal("the argument `" + std::string(argument) + "` isn't valid UTF-8");
  };
  if (!is_valid_utf8(config.title)) return bad("config.title");
  if (!is_valid_utf8(config.version)) return bad("config.version");
  if (config.instructions && !is_valid_utf8(*config.instructions)) return bad("config.instructions");
  return std::nullopt;
}

}  // namespace

LocalServer::LocalServer(std::shared_ptr<core::Shared> shared) : shared_(std::move(shared)) {}
// A listener still running is told to stop; nothing waits for it.
LocalServer::~LocalServer() = default;

std::expected<std::shared_ptr<LocalServer>, LocalServerError> LocalServer::create(
    LocalServerConfig config, std::vector<LocalAction> actions, std::vector<LocalResource> resources,
    std::shared_ptr<LocalActionHandler> handler, std::shared_ptr<LocalClientStore> store,
    std::shared_ptr<LocalAuditSink> audit) {
  if (!handler) return std::unexpected(LocalServerError::internal("the argument `handler` is missing"));
  if (!store) return std::unexpected(LocalServerError::internal("the argument `store` is missing"));
  if (!audit) return std::unexpected(LocalServerError::internal("the argument `audit` is missing"));
  if (auto error = undecodable(config)) return std::unexpected(std::move(*error));

  auto registry = ffi::local_server::build_registry(std::move(actions), std::move(resources));
  if (!registry) return std::unexpected(std::move(registry.error()));
  auto shared = core::make_shared_state(core::server_config(config), std::move(*registry),
                                        std::make_shared<ffi::local_server::ForeignHandler>(std::move(handler)),
                                        std::make_shared<ffi::local_server::ForeignStore>(std::move(store)),
                                        std::make_shared<ffi::local_server::ForeignAudit>(std::move(audit)));
  if (!shared) return std::unexpected(std::move(shared.error()));
  return std::shared_ptr<LocalServer>(new LocalServer(std::move(*shared)));
}

std::expected<LocalNewClient, LocalServerError> LocalServer::createClient(std::string name,
                                                                           std::vector<std::string> scopes) {
  return shared_->clients->create(name, std::move(scopes), shared_->known_scopes);
}

std::vector<LocalClient> LocalServer::listClients() { return shared_->clients->list(); }

std::expected<void, LocalServerError> LocalServer::revokeClient(std::string id) {
  if (auto revoked = shared_->clients->revoke(id); !revoked)
    return std::unexpected(LocalServerError::store(std::move(revoked.error())));
  // One lock after another, never two at once: the sessions, then the bucket.
  shared_->sessions.remove_client(id);
  shared_->rate_limiter.remove(id);
  return {};
}

std::expected<std::uint16_t, LocalServerError> LocalServer::start(std::uint16_t port) {
  std::lock_guard hold(running_lock_);
  if (running_) return std::unexpected(LocalServerError::alreadyRunning(running_->port()));
  auto running = core::start_server(shared_, port);
  if (!running) return std::unexpected(std::move(running.error()));
  running_ = std::move(*running);
  return running_->port();
}

void LocalServer::stop() {
  std::unique_ptr<core::Running> running;
  {
    std::lock_guard hold(running_lock_);
    running = std::move(running_);
  }
  if (!running) return;
  // The wait and the clean-up happen outside the lock: a start meanwhile may succeed.
  running->stop();
  shared_->sessions.clear();
}

bool LocalServer::isRunning() {
  std::lock_guard hold(running_lock_);
  return running_ != nullptr;
}

std::optional<std::uint16_t> LocalServer::port() {
  std::lock_guard hold(running_lock_);
  if (!running_) return std::nullopt;
  return running_->port();
}

std::optional<std::string> LocalServer::mcpUrl() {
  auto bound = port();
  if (!bound) return std::nullopt;
  return "http://127.0.0.1:" + std::to_string(*bound) + "/mcp";
}

std::string LocalServer::openapiJson() { return core::openapi::document(*shared_, port()).dump(); }

}  // namespace zembrot
