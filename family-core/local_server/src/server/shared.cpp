/*
 * Builds the state a server works on in steps that each end the call with their own kind of error,
 * so a `Shared` exists only with a valid configuration and loaded clients.
 */
#include "server/shared.h"

namespace zembrot::local_server {

std::expected<std::shared_ptr<Shared>, LocalServerError> make_shared_state(ServerConfig config, Registry registry,
                                                                           std::shared_ptr<ActionHandler> handler,
                                                                           std::shared_ptr<ClientStore> store,
                                                                           std::shared_ptr<AuditSink> audit) {
  if (auto fault = config_fault(config)) return std::unexpected(LocalServerError::invalidConfiguration(std::move(*fault)));
  // The store is handed over only here, after the configuration has passed, so a faulty
  // configuration never causes a load.
  auto clients = Clients::load(std::move(store));
  if (!clients) return std::unexpected(LocalServerError::store(std::move(clients.error())));
  return std::make_shared<Shared>(std::move(config), std::move(registry), std::move(handler), std::move(*clients),
                                  std::move(audit));
}

}  // namespace zembrot::local_server
