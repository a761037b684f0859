#pragma once
// The state every request and operation of one server object works on. The server object
// holds it, and so will every start's context, so it outlives a stop until the last
// request in flight has finished. Its mutable parts each have their own lock.

#include <expected>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "audit/audit.h"
#include "callbacks.h"
#include "clients/clients.h"
#include "limits/rate_limiter.h"
#include "registry/registry.h"
#include "server/config.h"
#include "server/sessions.h"

namespace zembrot::local_server {

namespace rest {
// Each action as the list shows it, without "allowed": compact JSON, made once.
std::vector<std::string> listing_texts(const Registry& registry);
}  // namespace rest

struct Shared {
  Shared(ServerConfig config, Registry registry, std::shared_ptr<ActionHandler> handler,
         std::unique_ptr<Clients> clients, std::shared_ptr<AuditSink> audit)
      : config(std::move(config)),
        registry(std::move(registry)),
        handler(std::move(handler)),
        clients(std::move(clients)),
        audit(std::move(audit)),
        known_scopes(this->registry.known_scopes()),
        action_listing(rest::listing_texts(this->registry)),
        rate_limiter(this->config.rate_limit_per_second, this->config.rate_limit_burst) {}

  const ServerConfig config;
  const Registry registry;
  const std::shared_ptr<ActionHandler> handler;
  const std::unique_ptr<Clients> clients;
  const std::shared_ptr<AuditSink> audit;
  const std::set<std::string> known_scopes;
  const std::vector<std::string> action_listing;  // in the registry's order
  RateLimiter rate_limiter;
  Sessions sessions;
};

// Checks the configuration, then loads the clients through the store (once, and only
// when everything else is valid), then builds the shared state.
std::expected<std::shared_ptr<Shared>, LocalServerError> make_shared_state(ServerConfig config, Registry registry,
                                                                           std::shared_ptr<ActionHandler> handler,
                                                                           std::shared_ptr<ClientStore> store,
                                                                           std::shared_ptr<AuditSink> audit);

}  // namespace zembrot::local_server
