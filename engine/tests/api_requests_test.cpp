// What the backend sends: request lines, headers, tokens, proxies and connection reuse,
// as a loopback server records them.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api/http_backend.h"
#include "support/api_loopback_server.h"
#include "support/api_run.h"
#include "support/api_backend.h"
#include "support/eventually.h"

namespace pello::api {
namespace {

using testing::kAgent;
using testing::make_backend;
using testing::no_environment;

using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::respond;
using testing::run;

// Served whatever the request asks for, so a macOS or Windows catalog call still succeeds with a
// Linux beta answer. What was asked shows only in the recorded request line.
constexpr const char* kCatalog = R"({"platform":"linux","channel":"beta"})";
// Three account fields only; the fourth one of Account is left out, and the library test expects
// it to read as false.
constexpr const char* kLibrary = R"({"account":{"id":"u1","name":"Ann","email":"a@x"}})";

// The lambda holds its own copy of the body because the server calls it long after this function
// has returned. Every path gets the same 200 answer.
LoopbackServer::Responder answering(std::string body) {
  return [body](const RecordedRequest&) { return respond(200, body, {{"Content-Type", "application/json"}}); };
}

TEST(ApiRequests, CatalogRequestLineAndHeaders) {
  LoopbackServer server(answering(kCatalog));
  HttpBackend backend = make_backend(server.url());

  // The space in the locale shows the query encoding: "en US" must go out as "en+US".
  auto with_bucket = run(backend.catalog({Platform::linux, Channel::beta, 7, "en US"}, std::nullopt));
  ASSERT_TRUE(with_bucket) << with_bucket.error().message();
  EXPECT_EQ(with_bucket->channel, Channel::beta);
  auto without_bucket = run(backend.catalog({Platform::macos, Channel::stable, std::nullopt, "de"}, std::nullopt));
  ASSERT_TRUE(without_bucket) << without_bucket.error().message();
  // Bucket 0 is a real bucket and must not be taken for a missing one: it is sent as "bucket=0",
  // while nullopt drops the parameter. An empty locale is still sent, as "locale=".
  auto signed_in = run(backend.catalog({Platform::windows, Channel::alpha, 0, ""}, "t"));
  ASSERT_TRUE(signed_in) << signed_in.error().message();

  auto seen = server.requests();
  // Asserted, not just expected, because the indexing below would run past the end if a request
  // were missing.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].line, "GET /v1/pello/catalog?platform=linux&channel=beta&bucket=7&locale=en+US HTTP/1.1");
  EXPECT_EQ(seen[1].line, "GET /v1/pello/catalog?platform=macos&channel=stable&locale=de HTTP/1.1");
  EXPECT_EQ(seen[2].line, "GET /v1/pello/catalog?platform=windows&channel=alpha&bucket=0&locale= HTTP/1.1");
  for (const auto& request : seen) {
    EXPECT_EQ(request.header("User-Agent"), kAgent);
    EXPECT_EQ(request.header("Accept"), "application/json");
    // Bodies come as they are sent: nothing that would make the server compress.
    EXPECT_EQ(request.header("Accept-Encoding"), std::nullopt);
  }
  EXPECT_EQ(seen[0].header("Authorization"), std::nullopt);
  EXPECT_EQ(seen[1].header("Authorization"), std::nullopt);
  EXPECT_EQ(seen[2].header("Authorization"), "Bearer t");
}

TEST(ApiRequests, LibraryCarriesTheTokenAsItIs) {
  LoopbackServer server(answering(kLibrary));
  HttpBackend backend = make_backend(server.url());

  // White space at both ends and a tab inside: put after "Bearer ", the token's leading space
  // makes two in a row. The tab is the one control character shown here to be accepted in a token.
  auto library = run(backend.library(" t\t2 "));
  ASSERT_TRUE(library) << library.error().message();
  EXPECT_EQ(library->account, (Account{"u1", "Ann", "a@x", false}));

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].line, "GET /v1/pello/library HTTP/1.1");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("User-Agent"), kAgent);
  // Beast trims the value's outer white space when it parses; what is inside stays.
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer  t\t2");
}

TEST(ApiRequests, ApiAddressPathAndQueryComeFirst) {
  LoopbackServer server(answering(kCatalog));
  // The address ends its path with a slash and already has a query. The slash must not be doubled
  // before "v1", and the call's own parameters must follow "k=v" with "&", not a second "?".
  HttpBackend backend = make_backend(server.url("/base/?k=v"));

  ASSERT_TRUE(run(backend.catalog({Platform::linux, Channel::beta, std::nullopt, "en"}, std::nullopt)));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/base/v1/pello/catalog?k=v&platform=linux&channel=beta&locale=en");
}

TEST(ApiRequests, TokenWithAControlByteIsRefusedBeforeAnythingIsSent) {
  LoopbackServer server(answering(kLibrary));
  HttpBackend backend = make_backend(server.url());

  // A CR LF sent raw would end the Authorization line and start a header of its own. The NUL token
  // needs its explicit length of 2: built from the literal alone it would stop at the NUL and
  // become the valid token "t".
  for (const std::string& token : std::vector<std::string>{"t\r\nX-Injected: 1", "t\n", std::string("t\0", 2), "t\x7f"}) {
    auto catalog = run(backend.catalog({Platform::linux, Channel::beta, std::nullopt, "en"}, token));
    ASSERT_FALSE(catalog);
    EXPECT_NE(catalog.error().as<PelloError::Offline>(), nullptr) << catalog.error().message();
    auto library = run(backend.library(token));
    ASSERT_FALSE(library);
    EXPECT_NE(library.error().as<PelloError::Offline>(), nullptr) << library.error().message();
  }
  // Four tokens through two calls each make eight refusals, and the server has recorded none of
  // them.
  EXPECT_TRUE(server.requests().empty());
}

TEST(ApiRequests, ConnectionsAreReusedAndRequestsRunTogether) {
  LoopbackServer server(answering(kCatalog));
  HttpBackend backend = make_backend(server.url());

  // One after the other: the second goes over the first's connection.
  ASSERT_TRUE(run(backend.catalog({Platform::linux, Channel::beta, std::nullopt, "en"}, std::nullopt)));
  ASSERT_TRUE(run(backend.catalog({Platform::linux, Channel::beta, std::nullopt, "en"}, std::nullopt)));
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].connection, seen[1].connection);

  // Several at once, from two threads, all answered.
  std::vector<std::thread> threads;
  // Both threads increment it, so it has to be atomic.
  std::atomic<int> answered{0};
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      // The calls fail on the body, not on the connection, so each still leaves a recorded request
      // to count.
      for (int i = 0; i < 5; ++i)
        if (run(backend.library("t"))) ++answered;
    });
  // The threads use the backend and the counter by reference, so both must end before the counts
  // are read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(answered.load(), 0);  // the server answers every request with a catalog
  // The 2 sequential requests above plus 2 threads with 5 calls each.
  EXPECT_EQ(server.requests().size(), 12u);
}

// Counts this process's threads by the name the kernel keeps for each. That name holds at most 15
// characters, so a longer one would never match in full; "zembrot-pello" has 13. A thread that
// ends between the listing and the read yields no line and isn't counted.
int threads_named(std::string_view name) {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

TEST(ApiRequests, OneNamedNetworkThreadFromTheFirstRequestUntilTheBackendGoes) {
  LoopbackServer server(answering(kCatalog));
  // The later counts are for the whole process, so they mean something only if no such thread is
  // left from an earlier test.
  ASSERT_EQ(threads_named("zembrot-pello"), 0);
  {
    // The inner scope destroys the backend before the last check, which needs it gone.
    HttpBackend backend = make_backend(server.url());
    EXPECT_EQ(threads_named("zembrot-pello"), 0);  // building contacts and starts nothing
    ASSERT_TRUE(run(backend.catalog({Platform::linux, Channel::beta, std::nullopt, "en"}, std::nullopt)));
    ASSERT_TRUE(run(backend.download_client().send(Request{.url = server.url("/a"), .headers = {}})));
    EXPECT_EQ(threads_named("zembrot-pello"), 1);  // both clients share it
  }
  // The backend joined its thread on the way out; the kernel can still list a joined thread
  // for a moment after pthread_join returns, so wait for it to leave (a thread that kept
  // running would stay listed and fail this).
  EXPECT_TRUE(pello::testing::eventually([] { return threads_named("zembrot-pello") == 0; },
                                         std::chrono::seconds(30)));
}

TEST(ApiRequests, DownloadClientSendsTheSameAgentAndAcceptsAnything) {
  LoopbackServer server(answering("bytes"));
  HttpBackend backend = make_backend(server.url());
  // The download client takes a whole URL, so the request line has no "/v1/pello" prefix, and the
  // token is added to the request itself rather than passed to the call.
  auto response = run(backend.download_client().send(with_token(Request{.url = server.url("/a.AppImage"), .headers = {}}, "t")));
  ASSERT_TRUE(response) << response.error().message();
  EXPECT_EQ(response->body, "bytes");
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].line, "GET /a.AppImage HTTP/1.1");
  EXPECT_EQ(seen[0].header("User-Agent"), kAgent);
  EXPECT_EQ(seen[0].header("Accept"), "*/*");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer t");
}

// Sets (or clears) process environment variables and puts them back afterwards.
class ScopedEnvironment {
 public:
  // Only the first call for a name saves its value, so setting NO_PROXY after clearing it still
  // restores what was there before the test. The old value is copied into a string because setenv
  // may invalidate the pointer getenv gave.
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // Runs also when a failed ASSERT leaves the test early, so later tests don't inherit the proxy
  // settings.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  // A nullopt value means the variable was unset and must be unset again; a name not in the map
  // was never touched.
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(ApiRequests, UpperCaseHttpProxyIsUsedAndNoProxyBypassesIt) {
  LoopbackServer origin(answering(kCatalog));
  LoopbackServer proxy(answering(kCatalog));
  ScopedEnvironment environment;
  // Proxy settings of the machine running the tests would otherwise decide where the requests go.
  for (const char* name : {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy"})
    environment.set(name, nullptr);
  // libcurl on its own ignores the upper-case name.
  environment.set("HTTP_PROXY", proxy.url().c_str());

  ClientOptions options;  // the process environment
  {
    HttpBackend backend = make_backend(origin.url(), options);
    auto catalog = run(backend.catalog({Platform::linux, Channel::beta, std::nullopt, "en"}, std::nullopt));
    ASSERT_TRUE(catalog) << catalog.error().message();
  }
  ASSERT_EQ(proxy.requests().size(), 1u);
  // A proxy is sent the full URL as the target, since it must learn the origin from it; a direct
  // request carries only the path and query.
  EXPECT_EQ(proxy.requests()[0].target,
            origin.url("/v1/pello/catalog?platform=linux&channel=beta&locale=en"));
  EXPECT_TRUE(origin.requests().empty());

  environment.set("NO_PROXY", "127.0.0.1");
  {
    // A new backend, so that no connection kept open to the proxy can carry this request.
    HttpBackend backend = make_backend(origin.url(), options);
    auto catalog = run(backend.catalog({Platform::linux, Channel::beta, std::nullopt, "en"}, std::nullopt));
    ASSERT_TRUE(catalog) << catalog.error().message();
  }
  // Still the one request from the first half: the second went straight to the origin.
  EXPECT_EQ(proxy.requests().size(), 1u);
  EXPECT_EQ(origin.requests().size(), 1u);
}

}  // namespace
}  // namespace pello::api
