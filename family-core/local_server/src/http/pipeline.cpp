/*
 * Takes one parsed request head through to a finished response and its audit event. handle opens
 * an audit draft and runs route, which applies the target, header size, host and origin checks,
 * then authentication and the rate limit, and only then picks an endpoint. A refusal at any step
 * comes back as a Rejection, which handle renders for the surface the request came in on. The
 * draft is shared by reference along the way, so whatever a step has filled in before a refusal
 * still reaches the audit.
 */
#include "http/pipeline.h"

#include <boost/beast/http/field.hpp>

#include "actions/invoke.h"
#include "audit/audit.h"
#include "mcp/transport.h"
#include "openapi/document.h"
#include "rest/actions.h"
#include "http/text_rules.h"
#include "zembrot/text.h"

namespace zembrot::local_server::http {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

std::string_view trim_white(std::string_view text) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
  while (!text.empty() && white(text.front())) text.remove_prefix(1);
  while (!text.empty() && white(text.back())) text.remove_suffix(1);
  return text;
}

// Beast keeps repeated header lines as separate fields: each is counted and compared on
// its own.
std::size_t count(const Fields& fields, beast_http::field name) {
  auto [first, last] = fields.equal_range(name);
  return static_cast<std::size_t>(std::distance(first, last));
}

using Routed = Answer;

// A refusal made here reports false for read_to_end, as route itself has not read the body.
Routed refused(Rejection rejection) { return Routed{std::unexpected(std::move(rejection)), false}; }

asio::awaitable<Routed> route(std::shared_ptr<Context> context, beast::tcp_stream& stream, beast::flat_buffer& buffer,
                              HeadParser& head, AuditDraft& draft) {
  const auto& request = head.get();
  const std::shared_ptr<Shared>& shared = context->shared;
  const std::string_view target = view(request.target());

  // These four checks need no client and touch no client state, so they come before the token is
  // looked at.
  if (auto refusal = check_target(target)) co_return refused(std::move(*refusal));
  if (auto refusal = check_header_size(request)) co_return refused(std::move(*refusal));
  if (auto refusal = check_host(request, context->port)) co_return refused(std::move(*refusal));
  if (auto refusal = check_origin(request, shared->config.allowed_origins)) co_return refused(std::move(*refusal));

  const std::string path(target.substr(0, target.find('?')));
  // Set before authentication, so a refused token is still audited with the operation it was meant
  // for. On /mcp the operation is set further down.
  if (draft.surface == Surface::rest) draft.set_operation(rest::operation(path));
  // Answered before authentication, so a client without a token gets "not found" here instead of
  // "unauthorized". The prefix is 13 characters long; "/.well-known" without the last slash has 12
  // and goes on to authentication.
  if (path.size() >= 13 && path.starts_with("/.well-known/")) co_return refused(refusal::well_known_not_found());

  auto client = authenticate(request, *shared);
  if (!client) co_return refused(std::move(client.error()));
  // Must come before the rate limit: a limited request is then audited under its client, and
  // handle reports it as authenticated.
  draft.client_id = (*client)->id;
  std::shared_ptr<const Client> caller = *client;

  // Limits are kept per client id, so requests that fail authentication use up nobody's allowance.
  if (auto wait = shared->rate_limiter.check((*client)->id, std::chrono::steady_clock::now()))
    co_return refused(Rejection::rate_limited(*wait));

  if (path == "/mcp") {
    switch (request.method()) {
      case beast_http::verb::get:
        draft.set_operation("get");
        co_return refused(Rejection::method_not_allowed("POST, DELETE"));
      case beast_http::verb::post: {
        auto posting = mcp::post(shared, caller, stream, buffer, head, draft);
        co_return co_await std::move(posting);
      }
      case beast_http::verb::delete_:
        draft.set_operation("delete_session");
        co_return Routed{mcp::delete_session(request, *shared, *caller), false};
      default: co_return refused(Rejection::method_not_allowed("POST, DELETE"));
    }
  }
  if (path == "/v1/actions") co_return Routed{rest::list(*shared, *caller, request), false};
  if (path == "/openapi.json") {
    if (auto refusal = rest::require(request, beast_http::verb::get, "GET")) co_return refused(std::move(*refusal));
    co_return Routed{json_response(Status::ok, openapi::document(*shared, context->port)), false};
  }
  if (path.starts_with(rest::call_prefix)) {
    auto calling = rest::call_action(shared, caller, stream, buffer, head, draft);
    co_return co_await std::move(calling);
  }
  co_return refused(refusal::no_such_endpoint());
}

}  // namespace

std::optional<Rejection> check_target(std::string_view target) {
  // Origin form ("/…") and the asterisk form pass; absolute and authority forms don't.
  if (target == "*" || target.starts_with('/')) return std::nullopt;
  return refusal::bad_target();
}

std::optional<Rejection> check_header_size(const Fields& fields) {
  // Only names and values count, not colons, spaces or line ends: "Host: a" adds 5. A total equal
  // to the maximum still passes.
  std::size_t total = 0;
  for (const auto& field : fields) total += field.name_string().size() + field.value().size();
  if (total > max_header_bytes) return refusal::headers_too_large();
  return std::nullopt;
}

std::optional<Rejection> check_host(const Fields& fields, std::uint16_t port) {
  // A missing Host and a repeated one are both refused, since neither names a single host.
  if (count(fields, beast_http::field::host) != 1) return refusal::forbidden_host();
  std::string_view value = view(fields.find(beast_http::field::host)->value());
  if (!printable_or_tab(value)) return refusal::forbidden_host();
  std::string host = ascii_lower(value);
  const std::string suffix = ":" + std::to_string(port);
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"})
    if (host == std::string(name) + suffix) return std::nullopt;
  return refusal::forbidden_host();
}

std::optional<Rejection> check_origin(const Fields& fields, const std::vector<std::string>& allowed_origins) {
  const std::size_t origins = count(fields, beast_http::field::origin);
  if (origins > 0) {
    if (origins != 1) return refusal::forbidden_origin();
    std::string_view value = view(fields.find(beast_http::field::origin)->value());
    if (!printable_or_tab(value)) return refusal::forbidden_origin();
    // The match is exact, including case, scheme and port. An allowed Origin settles the matter,
    // and sec-fetch-site is then not consulted.
    for (const auto& allowed : allowed_origins)
      if (value == allowed) return std::nullopt;
    return refusal::forbidden_origin();
  }
  // Browsers name cross-site fetches even where they send no Origin.
  auto site = fields.find("sec-fetch-site");
  if (site != fields.end()) {
    std::string_view value = view(site->value());
    // Other values, such as "same-origin" and "none", pass, and so does a request with neither
    // header, as programs other than browsers send.
    if (value == "same-site" || value == "cross-site") return refusal::forbidden_origin();
  }
  return std::nullopt;
}

std::expected<std::shared_ptr<Client>, Rejection> authenticate(const Fields& fields, const Shared& shared) {
  // The flag given to unauthorized tells the two cases apart: false when there is no single
  // well-formed bearer header, true when a token was presented but not accepted.
  if (count(fields, beast_http::field::authorization) != 1) return std::unexpected(Rejection::unauthorized(false));
  std::string_view value = view(fields.find(beast_http::field::authorization)->value());
  if (!printable_or_tab(value)) return std::unexpected(Rejection::unauthorized(false));
  // "bearer" has six letters, so the first space must be at index 6. That also guarantees at least
  // seven characters, which keeps substr(7) in range; "Bearer " yields an empty token.
  if (value.find(' ') != 6 || !ascii_iequals(value.substr(0, 6), "bearer"))
    return std::unexpected(Rejection::unauthorized(false));
  std::string_view token = trim_white(value.substr(7));
  // A clock set before 1970 gives negative seconds, which the cast would turn into a huge number,
  // so they are raised to 0 first.
  auto client = shared.clients->authenticate(token, static_cast<std::uint64_t>(std::max<std::int64_t>(0, now_seconds())));
  if (!client) return std::unexpected(Rejection::unauthorized(true));
  return client;
}

asio::awaitable<Handled> handle(std::shared_ptr<Context> context, beast::tcp_stream& stream,
                                beast::flat_buffer& buffer, HeadParser& head) {
  const auto started = std::chrono::steady_clock::now();
  std::string_view target = view(head.get().target());
  // The surface is fixed before any check runs, because even the earliest refusal has to be
  // rendered for it. The query is left out: "/mcp?a=1" counts as MCP.
  const Surface surface = target.substr(0, target.find('?')) == "/mcp" ? Surface::mcp : Surface::rest;
  AuditDraft draft(surface, started);

  auto routing = route(context, stream, buffer, head, draft);
  Routed routed = co_await std::move(routing);
  Response response;
  if (routed.response) {
    response = std::move(*routed.response);
  } else {
    // A refusal's code replaces any outcome the draft held; for an answered request the draft's
    // own outcome stands.
    draft.outcome = routed.response.error().code();
    response = render(routed.response.error(), surface);
  }
  // Set last, so no handler's own value survives.
  response.set(beast_http::field::cache_control, "no-store");
  response.set("x-content-type-options", "nosniff");

  // Built after rendering, so the audited status is the one the client gets. The steady clock
  // measures the duration, so changes to the wall clock can't distort it; now_seconds only stamps
  // the event.
  AuditEvent event = draft.event(static_cast<std::uint16_t>(response.result_int()), std::chrono::steady_clock::now(),
                                 now_seconds());
  context->shared->audit->record(event);
  co_return Handled{std::move(response), routed.read_to_end, draft.client_id.has_value()};
}

}  // namespace zembrot::local_server::http
