#pragma once
// The REST surface of actions: the list (GET "/v1/actions") and the call (POST
// "/v1/actions/<name>"), reached after the request pipeline has authenticated the client.

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/verb.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "actions/invoke.h"
#include "audit/audit.h"
#include "http/read_json_body.h"
#include "http/response.h"
#include "server/shared.h"

namespace zembrot::local_server::rest {

namespace beast_http = boost::beast::http;

inline constexpr std::string_view call_prefix = "/v1/actions/";

// Nothing when the method is exactly `method` (HEAD is not GET; unknown methods compare
// by their text), else 405 with `allow`.
std::optional<Rejection> require(const beast_http::request_header<>& request, beast_http::verb method,
                                 std::string allow);

Rejection rejection(const InvokeError& error);

// One action as clients see it; "allowed" is added by the list.
nlohmann::json action_json(const ActionDefinition& action);
nlohmann::json list_actions(const std::vector<ActionDefinition>& actions, const Client& client);

// GET "/v1/actions".
std::expected<http::Response, Rejection> list(const Shared& shared, const Client& client,
                                              const beast_http::request_header<>& request);

// Everything of a call up to the body: the audit action, the method, the lookup and the
// scope, in that order. The action, or the refusal.
std::expected<const ActionDefinition*, Rejection> call_target(const Shared& shared, const Client& client,
                                                              const beast_http::request_header<>& request,
                                                              AuditDraft& draft);

// The rest of a call once its body has been read: parsing, invocation and the answer.
boost::asio::awaitable<std::expected<http::Response, Rejection>> call_with_body(std::shared_ptr<Shared> shared,
                                                                                std::shared_ptr<const Client> client,
                                                                                const ActionDefinition* action,
                                                                                std::string body, AuditDraft* draft);

// POST "/v1/actions/<name>": the body is read only once the call is known to be allowed.
template <class Stream, class DynamicBuffer>
boost::asio::awaitable<http::Answer> call_action(std::shared_ptr<Shared> shared, std::shared_ptr<const Client> client,
                                                 Stream& stream, DynamicBuffer& buffer, http::HeadParser& head,
                                                 AuditDraft& draft) {
  auto target = call_target(*shared, *client, head.get(), draft);
  if (!target) co_return http::Answer{std::unexpected(std::move(target.error())), false};
  const std::uint64_t limit = shared->config.max_body_bytes;
  const auto timeout = shared->config.body_read_timeout;
  http::BodyRead read = co_await http::read_json_body(stream, buffer, head, limit, timeout);
  if (!read.body) co_return http::Answer{std::unexpected(std::move(read.body.error())), read.read_to_end};
  auto answer = call_with_body(shared, client, *target, std::move(*read.body), &draft);
  auto response = co_await std::move(answer);
  co_return http::Answer{std::move(response), read.read_to_end};
}

}  // namespace zembrot::local_server::rest
