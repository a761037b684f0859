#pragma once
// The engine's one way to the backend service: the catalog, the signed-in user's
// library and artifact downloads. Access tokens come from the callers, who ask the
// account provider; the backend keeps no state between calls, and any number of calls
// may run at once.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/catalog.h"
#include "pello/engine.h"

namespace pello::api {

template <class T>
using Answer = boost::asio::awaitable<std::expected<T, PelloError>>;

// What a catalog request asks for.
struct CatalogQuery {
  Platform platform = Platform::linux;
  Channel channel = Channel::stable;
  std::optional<std::uint8_t> bucket;  // the device's roll-out bucket, when known
  std::string locale;

  bool operator==(const CatalogQuery&) const = default;
};

// What the library endpoint answers; members other than the account are ignored.
struct Library {
  Account account;

  bool operator==(const Library&) const = default;
};

// Called after each piece of a download is written: bytes so far, then the total. It
// runs on the backend's network thread, and is destroyed there when the download ends:
// it must be quick, and must not own the engine's inner state (the backend would then
// be freed on its own network thread).
using Progress = std::function<void(std::uint64_t received, std::uint64_t total)>;

// Called with each piece of a download right after it is written, before `Progress`, on
// the same thread and under the same rules: a caller that must see every byte (to hash
// the file as it arrives) need not read it back afterwards. The caller may take the
// piece's bytes instead of copying them, leaving the string with any other contents (a
// buffer of its own to be reused); a function taking a std::string_view serves too.
using Pieces = std::function<void(std::string& piece)>;

class Backend {
 public:
  virtual ~Backend() = default;

  virtual Answer<catalog::Catalog> catalog(CatalogQuery query, std::optional<std::string> token) = 0;
  virtual Answer<Library> library(std::string token) = 0;
  // Streams the artifact at `url` into `destination`; a success is a file of exactly
  // `size` bytes from the backend's own origin.
  virtual Answer<void> download(std::string url, std::filesystem::path destination,
                                std::uint64_t size, std::optional<std::string> token,
                                Progress progress, Pieces pieces = nullptr) = 0;
};

}  // namespace pello::api
