#pragma once

#include <cstdint>
// The MCP methods: initialize, ping, tools, resources, discovery and listening. Each
// builds its JSON result; the transport wraps it as the JSON-RPC response.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "mcp/transport.h"

namespace zembrot::local_server::mcp {

// JSON-RPC's code for parameters a method can't take.
inline constexpr std::int64_t kInvalidParams = -32602;

// The result of one request accepted by the transport; refusals carry the request's id.
boost::asio::awaitable<std::expected<nlohmann::json, Rejection>> dispatch(std::shared_ptr<Shared> shared,
                                                                          std::shared_ptr<const Client> client,
                                                                          AuditDraft* draft, nlohmann::json id,
                                                                          std::string method,
                                                                          std::optional<nlohmann::json> params,
                                                                          Mode mode);

// The whole answer to "initialize", with the session it opens.
std::expected<http::Response, Rejection> initialize(Shared& shared, const Client& client, const nlohmann::json& id,
                                                    const nlohmann::json* params);

// "subscriptions/listen": acknowledged and completed at once as a two-event stream.
std::expected<http::Response, Rejection> listen(const Shared& shared, const nlohmann::json& id,
                                                const Fields& headers);

nlohmann::json discover(const Shared& shared);
nlohmann::json server_info(const Shared& shared);
std::vector<nlohmann::json> tools(const Registry& registry, const Client& client);
std::vector<nlohmann::json> resources(const Registry& registry, const Client& client);

// The image form of a tool result; none when the value isn't a valid image.
std::optional<nlohmann::json> image_tool_result(nlohmann::json value);

// {"id", "jsonrpc", "result"} as a 200 JSON response.
http::Response result_response(const nlohmann::json& id, nlohmann::json result);

}  // namespace zembrot::local_server::mcp
