/*
 * Implements the sync client: it builds authorised requests, sends them through the transport and
 * decodes the answers. The public methods wrap the matching coroutine of a shared State in
 * onStrand, which runs it on the client's strand and brings the result back to the caller. Inside
 * State the sync calls load the device key, go through send() for tokens, proofs and retries, and
 * then check the answer. Calls can interleave wherever one of them awaits, and the clock
 * correction is shared between them.
 */
#include "zembrot/kit/zembrot_client.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zembrot/kit/dpop.h"
#include "support/on_strand.h"

namespace asio = boost::asio;

namespace zembrot::kit {

namespace {

constexpr std::chrono::seconds minimumTokenValidity(60);
constexpr std::chrono::seconds requestTimeout(60);
// A page of sealed items is as large as the caller asks it to be; this bounds what one
// answer may hold in memory.
constexpr std::size_t syncAnswerLimit = std::size_t{64} << 20;

struct Answer {
  Bytes data;
  int status = 0;
};

// Any decoding failure becomes invalidResponse, so the caller doesn't see which field was wrong.
template <class T>
T decodeOrInvalid(const Bytes& data) {
  auto decoded = JSONCoding::decode<T>(textOf(data));
  if (!decoded) throw ZembrotAPIError::invalidResponse();
  return std::move(*decoded);
}

}  // namespace

// Everything below runs on `strand`, the client's one serial executor. Each awaited step
// is wrapped so that whatever fails leaves the call as a `ZembrotAPIError`.
class ZembrotClient::State {
 public:
  State(ZembrotConfiguration configuration, std::shared_ptr<ZembrotAuth> auth,
        DeviceKeyStore deviceKeys, std::shared_ptr<HTTPTransport> transport, Clock now,
        asio::any_io_executor executor)
      : configuration(std::move(configuration)),
        auth(std::move(auth)),
        deviceKeys(std::move(deviceKeys)),
        transport(std::move(transport)),
        now(std::move(now)),
        strand(asio::make_strand(std::move(executor))) {}

  const ZembrotConfiguration configuration;
  const std::shared_ptr<ZembrotAuth> auth;
  const DeviceKeyStore deviceKeys;
  const std::shared_ptr<HTTPTransport> transport;
  const Clock now;
  const asio::strand<asio::any_io_executor> strand;

  asio::awaitable<std::string> accessToken() {
    std::optional<std::string> token;
    try {
      auto asking = auth->accessToken(minimumTokenValidity);
      token = co_await std::move(asking);
    } catch (...) {
      throw ZembrotAPIError(std::current_exception());
    }
    co_return std::move(*token);
  }

  asio::awaitable<SyncPull> syncPull(std::optional<std::string> after, std::int64_t limit) {
    // Loaded before anything is sent, so a device without a key fails here without a token being
    // asked for.
    DeviceKey key = deviceKeyForSync();
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    // The key is written even without a cursor: the first pull sends "after": null rather than
    // leaving the field out.
    body["after"] = after ? nlohmann::ordered_json(*after) : nlohmann::ordered_json(nullptr);
    body["limit"] = limit;
    auto sending = send("POST", syncPath("/pull"), std::move(body), key);
    Answer answer = co_await std::move(sending);
    co_return decodeOrInvalid<SyncPull>(answer.data);
  }

  asio::awaitable<void> syncPush(std::vector<SealedItem> items) {
    DeviceKey key = deviceKeyForSync();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& item : items) list.push_back(item.encodeJSON());
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["items"] = std::move(list);
    auto sending = send("POST", syncPath("/push"), std::move(body), key);
    Answer answer = co_await std::move(sending);
    // The answer's cursor isn't handed on, but an answer without one is no success.
    auto read = JSONCoding::decode<PushResponse>(textOf(answer.data));
    if (!read) throw ZembrotAPIError::invalidResponse();
  }

  asio::awaitable<SyncUsage> syncUsage() {
    DeviceKey key = deviceKeyForSync();
    auto sending = send("GET", syncPath(""), std::nullopt, key);
    Answer answer = co_await std::move(sending);
    co_return decodeOrInvalid<SyncUsage>(answer.data);
  }

  asio::awaitable<void> syncErase() {
    DeviceKey key = deviceKeyForSync();
    auto sending = send("DELETE", syncPath(""), std::nullopt, key);
    co_await std::move(sending);  // any 2xx, body unread
  }

 private:
  // Lives as long as the State and is read and written on the strand, so a correction learned by
  // one call also dates the proofs of the others.
  double clockOffset = 0;  // seconds added to now() when a proof is dated

  // Carries no data: decoding it succeeds when the answer is an object with a string "cursor", and
  // that is all syncPush needs to know.
  struct PushResponse {
    static json::Read<PushResponse> decodeJSON(json::Reader& reader) {
      bool hasCursor = false;
      auto read = reader.object("struct SyncPushResponse", [&](std::string_view key) -> json::Read<bool> {
        if (key != "cursor") return false;
        auto cursor = reader.string();
        if (!cursor) return std::unexpected(cursor.error());
        return hasCursor = true;
      });
      if (!read) return std::unexpected(read.error());
      if (!hasCursor) return std::unexpected(reader.missing_field("cursor"));
      return PushResponse{};
    }
  };

  std::string syncPath(std::string_view suffix) const {
    return "v1/sync/" + configuration.productID + std::string(suffix);
  }

  // The stored key; sync requests never create one.
  DeviceKey deviceKeyForSync() const {
    // Loaded anew for each call, with nothing cached. A store that throws gives a deviceKey error,
    // while a store that holds no key gives deviceNotRegistered, so callers can tell the two
    // apart.
    std::optional<DeviceKey> key;
    try {
      key = deviceKeys.load();
    } catch (const std::exception& error) {
      throw ZembrotAPIError::deviceKey(error.what());
    }
    if (!key) throw ZembrotAPIError::deviceNotRegistered();
    return *key;
  }

  // Returns the first 2xx answer and throws a ZembrotAPIError for any other end. Two kinds of 401
  // are repaired and tried again: a rejected token, by refreshing it, and a stale proof, by
  // correcting the clock.
  asio::awaitable<Answer> send(std::string method, std::string path,
                               std::optional<nlohmann::ordered_json> body,
                               std::optional<DeviceKey> key) {
    auto appended = configuration.apiBaseURL.appendingPath(path);
    if (!appended) throw ZembrotAPIError::deviceKey(DPoPError::invalidURL().what());
    const URL url = std::move(*appended);

    // Encoded once, before anything is asked or sent: a body the encoder refuses (text
    // that isn't UTF-8) ends the call instead of going out empty.
    std::optional<Bytes> encoded;
    if (body) {
      try {
        encoded = bytesOf(body->dump());
      } catch (...) {
        throw ZembrotAPIError(std::current_exception());
      }
    }

    auto asking = accessToken();
    std::string token = co_await std::move(asking);
    // Each flag allows its repair once, which bounds the loop at three requests: say an invalid
    // token, then a stale proof, then a last try whose failure is thrown whatever it is.
    bool refreshed = false;
    bool corrected = false;
    for (;;) {
      // Built anew on each pass, because the last request was moved into the transport and the
      // token or the proof date has changed since. For the same reason the encoded body is copied
      // in, not moved.
      URLRequest request(url);
      request.httpMethod = method;
      request.timeoutInterval = requestTimeout;
      request.maximumResponseSize = syncAnswerLimit;
      request.setValue("Bearer " + token, "Authorization");
      request.setValue("application/json", "Accept");
      if (encoded) {
        request.setValue("application/json", "Content-Type");
        request.httpBody = *encoded;
      }
      if (key) {
        // Read now: a correction made by another call meanwhile counts.
        Date issuedAt = now() + Seconds(clockOffset);
        try {
          // The proof takes in the method, the URL and the current token, so it has to be made
          // after any refresh and can't be carried over from an earlier pass.
          request.setValue(DPoP::proof(method, url, token, std::nullopt, *key, issuedAt, std::nullopt),
                           "DPoP");
        } catch (const std::exception& error) {
          throw ZembrotAPIError::deviceKey(error.what());
        }
      }

      // Two layers: the optional is merely filled inside the try block, while the expected tells
      // an HTTP answer from a URLError. An HTTP error status still counts as an answer here.
      std::optional<std::expected<HTTPResult, URLError>> result;
      try {
        auto sending = transport->send(std::move(request));
        result = co_await std::move(sending);
      } catch (...) {
        throw ZembrotAPIError(std::current_exception());
      }
      if (!*result) throw ZembrotAPIError((*result).error());
      HTTPResult& answer = **result;
      int status = answer.response.statusCode;
      if (status >= 200 && status <= 299) co_return Answer{std::move(answer.data), status};

      std::optional<ErrorBody> errorBody;
      // A body that isn't a readable ErrorBody leaves this empty. No retry matches then, and the
      // status is thrown without details.
      if (auto decoded = JSONCoding::decode<ErrorBody>(textOf(answer.data))) errorBody = *decoded;
      auto code = errorBody ? errorBody->error : std::nullopt;

      if (status == 401 && code == "invalid_token" && !refreshed) {
        try {
          auto refreshing = auth->refresh();
          co_await std::move(refreshing);
        } catch (...) {
          throw ZembrotAPIError(std::current_exception());
        }
        auto again = accessToken();
        token = co_await std::move(again);
        refreshed = true;
        continue;
      }
      // Reading errorBody->reason needs no check of its own: code can equal a string only if
      // errorBody is set, and && tests that first.
      if (status == 401 && code == "invalid_dpop_proof" && errorBody->reason == "stale" && !corrected) {
        auto header = answer.response.value("Date");
        auto serverDate = header ? httpDate(*header) : std::nullopt;
        if (serverDate) {
          // Measured against the uncorrected now(), so it replaces the old offset and doesn't add
          // to it. With the server at 12:00:00 and now() at 11:55:00 it becomes 300, and the next
          // proof is dated 300 seconds ahead of now(). Without a readable Date header there is
          // nothing to correct by, and the 401 is thrown below.
          clockOffset = (*serverDate - now()).count();
          // Asked again because another call may have refreshed the token while this one was
          // waiting for its answer.
          auto again = accessToken();
          token = co_await std::move(again);
          corrected = true;
          continue;
        }
      }
      throw ZembrotAPIError(status, errorBody);
    }
  }
};

namespace {

// Runs `operation` on the client's strand and waits for it from the caller's executor.
template <class T>
asio::awaitable<T> onStrand(std::shared_ptr<ZembrotClient::State> state, asio::awaitable<T> operation) {
  // The operation is a member coroutine that uses the State through a bare this. The state
  // parameter, held in this coroutine's frame, keeps that State alive until the operation is done,
  // even if the client is destroyed meanwhile.
  auto running = support::onStrand(state->strand, std::move(operation));
  try {
    co_return co_await std::move(running);
  } catch (...) {
    throw ZembrotAPIError(std::current_exception());
  }
}

}  // namespace

ZembrotClient::ZembrotClient(ZembrotConfiguration configuration, std::shared_ptr<ZembrotAuth> auth,
                             DeviceKeyStore deviceKeys, std::shared_ptr<HTTPTransport> transport,
                             Clock now, asio::any_io_executor executor)
    : state_(std::make_shared<State>(std::move(configuration), std::move(auth), std::move(deviceKeys),
                                     std::move(transport), std::move(now), std::move(executor))) {}

ZembrotClient::~ZembrotClient() = default;

// Read without going through the strand, which works because the configuration is const. The
// reference must not outlive the State behind it.
const ZembrotConfiguration& ZembrotClient::configuration() const { return state_->configuration; }

asio::awaitable<std::string> ZembrotClient::accessToken() {
  return onStrand(state_, state_->accessToken());
}

asio::awaitable<SyncPull> ZembrotClient::syncPull(std::optional<std::string> after, std::int64_t limit) {
  // Calling state_->syncPull() here runs none of its body: an asio awaitable starts suspended, so
  // its code first runs once onStrand's result is awaited, and then on the strand. The other
  // public calls work the same way.
  return onStrand(state_, state_->syncPull(std::move(after), limit));
}

asio::awaitable<void> ZembrotClient::syncPush(std::vector<SealedItem> items) {
  return onStrand(state_, state_->syncPush(std::move(items)));
}

asio::awaitable<SyncUsage> ZembrotClient::syncUsage() { return onStrand(state_, state_->syncUsage()); }

asio::awaitable<void> ZembrotClient::syncErase() { return onStrand(state_, state_->syncErase()); }

}  // namespace zembrot::kit
