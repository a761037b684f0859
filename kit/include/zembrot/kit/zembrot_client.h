#pragma once
// The account service client: every call carries the user's bearer token and, where a
// device key is given, a DPoP proof; it retries once after a token refresh (401
// "invalid_token") and once after correcting its clock to the service's "Date" (401
// "invalid_dpop_proof"/"stale"). Its awaitables throw only `ZembrotAPIError`.
//
// The client's state (the clock offset) lives on one strand; calls may be awaited from
// any executor and interleave only where they wait.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zembrot/kit/api_error.h"
#include "zembrot/kit/auth.h"
#include "zembrot/kit/configuration.h"
#include "zembrot/kit/device_key.h"
#include "zembrot/kit/http_transport.h"

namespace zembrot::kit {

// One item of the sync store: an identifier the app chose and content it already sealed.
struct SealedItem {
  std::string id;
  std::string data;

  nlohmann::ordered_json encodeJSON() const;
  static json::Read<SealedItem> decodeJSON(json::Reader& reader);
  friend bool operator==(const SealedItem&, const SealedItem&) = default;
};

// One page of a pull; every member is required.
struct SyncPull {
  std::vector<SealedItem> items;
  std::string cursor;
  bool more = false;
  bool reset = false;

  static json::Read<SyncPull> decodeJSON(json::Reader& reader);
  friend bool operator==(const SyncPull&, const SyncPull&) = default;
};

// The store's usage; "updatedAt" is whole seconds since 1970, absent or null for none.
struct SyncUsage {
  std::int64_t items = 0;
  std::int64_t bytes = 0;
  std::optional<Date> updatedAt;

  static json::Read<SyncUsage> decodeJSON(json::Reader& reader);
  friend bool operator==(const SyncUsage&, const SyncUsage&) = default;
};

class ZembrotClient {
 public:
  using Clock = std::function<Date()>;

  // Keeps its arguments; the clock offset starts at 0. `auth` is the session the user
  // signs in with, over the same transport and clock.
  ZembrotClient(ZembrotConfiguration configuration, std::shared_ptr<ZembrotAuth> auth,
                DeviceKeyStore deviceKeys, std::shared_ptr<HTTPTransport> transport, Clock now,
                boost::asio::any_io_executor executor);
  ~ZembrotClient();

  ZembrotClient(const ZembrotClient&) = delete;
  ZembrotClient& operator=(const ZembrotClient&) = delete;

  const ZembrotConfiguration& configuration() const;

  // A token valid at least 60 more seconds.
  boost::asio::awaitable<std::string> accessToken();

  // The sync store of the configured product. Each loads the stored device key first
  // (none stored: `deviceNotRegistered`, unreadable: `deviceKey`) and never makes one.
  boost::asio::awaitable<SyncPull> syncPull(std::optional<std::string> after, std::int64_t limit);
  boost::asio::awaitable<void> syncPush(std::vector<SealedItem> items);
  boost::asio::awaitable<SyncUsage> syncUsage();
  boost::asio::awaitable<void> syncErase();

  // The fixed-length HTTP date "Sun, 06 Nov 1994 08:49:37 GMT"; none for anything else,
  // the two obsolete forms included.
  static std::optional<Date> httpDate(std::string_view text);

  class State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zembrot::kit
