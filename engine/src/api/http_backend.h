#pragma once
// The backend over HTTP: the catalog and library requests on the API client, artifact
// downloads on the download client. Both clients share one network thread and its
// connection pool.

#include <boost/asio/awaitable.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "api/answer.h"
#include "api/backend.h"
#include "api/client.h"
#include "api/http.h"
#include "api/url.h"
#include "zembrot/atomic_file.h"

namespace pello::api {

// What an answer may hold in memory. The catalog grows with the family, and its cache
// file is read with the same bound; the library is the record of one account.
inline constexpr AnswerLimit kCatalogAnswer{"catalog", zembrot::kLargeFileLimit};
inline constexpr AnswerLimit kLibraryAnswer{"library", std::size_t{4} << 20};

// "Zembrot/<version> (<platform>)", each part as it is.
std::string user_agent(std::string_view pello_version, Platform platform);

class HttpBackend final : public Backend {
 public:
  // Checks the API address and builds both clients; every failure is `Config`. Starts
  // no thread and contacts nothing.
  static std::expected<HttpBackend, PelloError> create(std::string_view api_url,
                                                       std::string_view user_agent,
                                                       ClientOptions options = {});

  const Url& base_url() const { return base_url_; }
  const HttpClient& api_client() const { return api_client_; }
  const HttpClient& download_client() const { return download_client_; }

  // The API address with `path` after its own path (trailing slashes dropped); its
  // query and fragment stay.
  Url endpoint(std::string_view path) const;

  // Sends a request of the API client asking for JSON and reads the answer as a `T`
  // with `read` (text -> zembrot::json::Read<T>).
  template <class T, class Read>
  Answer<T> get_json(Request request, Read read) const {
    request.headers.emplace_back("Accept", "application/json");
    auto sending = api_client_.send(std::move(request));
    Outcome outcome = co_await std::move(sending);
    co_return answer<T>(outcome, read);
  }

  Answer<catalog::Catalog> catalog(CatalogQuery query, std::optional<std::string> token) override;
  Answer<Library> library(std::string token) override;
  Answer<void> download(std::string url, std::filesystem::path destination, std::uint64_t size,
                        std::optional<std::string> token, Progress progress, Pieces pieces = nullptr) override;

 private:
  HttpBackend(Url base_url, HttpClient api_client, HttpClient download_client)
      : base_url_(std::move(base_url)),
        api_client_(std::move(api_client)),
        download_client_(std::move(download_client)) {}

  Url base_url_;
  HttpClient api_client_;
  HttpClient download_client_;
};

}  // namespace pello::api
