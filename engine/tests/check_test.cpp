// The check against a loopback backend: which requests it sends for which account, what
// it keeps when the backend fails, the back-off it records, and the catalog cache.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "api/http_backend.h"
#include "catalog/json.h"
#include "fixture_catalog.h"
#include "loop_seams.h"
#include "state_hook.h"
#include "address_space_limit.h"
#include "support/api_loopback_server.h"
#include "support/api_run.h"
#include "test_engine.h"
#include "zembrot/handshake.h"
#include "support/clock_at.h"

namespace pello {
namespace {

using pello::testing::ClockAt;

namespace fs = std::filesystem;
using api::testing::LoopbackServer;
using api::testing::RecordedRequest;
using api::testing::Reply;
using api::testing::respond;
using testing::make_catalog;
using testing::make_listing;
using testing::make_release;
using testing::TempDir;

constexpr std::int64_t kNow = 1'800'000'000;

// The application's account: a token when signed in, no device id.
class Tokens final : public AccountProvider {
 public:
  explicit Tokens(std::optional<std::string> token) : token_(std::move(token)) {}
  void accessToken(std::shared_ptr<TokenRequest> request) override { request->complete(token_); }
  std::optional<std::string> deviceId() override { return std::nullopt; }

 private:
  std::optional<std::string> token_;
};

// What the backend answers, by status.
struct Answers {
  unsigned library = 200;
  unsigned alpha = 200;
  unsigned beta = 200;
};

// A backend whose answers the test changes between checks. Each channel's catalog
// lists one app named after the channel, so the test sees which answer is in use.
class Backend {
 public:
  Backend()
      : server_([this](const RecordedRequest& request) { return answer(request); }) {}

  void set(Answers answers, bool tester) {
    library_.store(answers.library);
    alpha_.store(answers.alpha);
    beta_.store(answers.beta);
    tester_.store(tester);
  }
  // "GET <target> <Authorization or ->" of every request so far.
  std::vector<std::string> seen() const {
    std::vector<std::string> out;
    for (const RecordedRequest& request : server_.requests())
      out.push_back("GET " + request.target + " " + request.header("Authorization").value_or("-"));
    return out;
  }
  std::shared_ptr<api::Backend> client() const {
    api::ClientOptions options;
    options.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    auto made = api::HttpBackend::create(server_.url(), "Zembrot/1.0.0 (linux)", std::move(options));
    if (!made) throw std::runtime_error(made.error().message());
    return std::make_shared<api::HttpBackend>(std::move(*made));
  }
  std::string url() const { return server_.url(); }

 private:
  Reply answer(const RecordedRequest& request) {
    const bool library = request.target.starts_with("/v1/pello/library");
    const bool alpha = request.target.find("channel=alpha") != std::string::npos;
    unsigned status = library ? library_.load() : alpha ? alpha_.load() : beta_.load();
    if (status != 200) return respond(status, R"({"error":"no"})", {{"Content-Type", "application/json"}});
    std::string body;
    if (library) {
      body = std::string(R"({"account":{"id":"u1","name":"Ann","email":"a@x","tester":)") +
             (tester_.load() ? "true" : "false") + "}}";
    } else {
      const std::string channel = alpha ? "alpha" : "beta";
      catalog::Catalog c = make_catalog({make_listing(channel + "-app", {make_release("1.0.0")})},
                                        make_listing("pello", {make_release("2.0.0")}));
      c.channel = alpha ? Channel::alpha : Channel::beta;
      body = catalog::serialize(c).dump();
    }
    return respond(200, body, {{"Content-Type", "application/json"}});
  }

  std::atomic<unsigned> library_{200}, alpha_{200}, beta_{200};
  std::atomic<bool> tester_{false};
  LoopbackServer server_;
};

std::string first_app_in_use(PelloEngine& e) {
  std::string id;
  testing::set_state(e, [&](engine::State& state) {
    if (state.catalog && !state.catalog->apps.empty()) id = state.catalog->apps.front().id;
  });
  return id;
}

std::expected<void, PelloError> check(PelloEngine& e) {
  return testing::run_routine(e, [](const engine::Engine& engine) { return engine.check(); });
}

TEST(Check, RequestsAndWhatTheyLeave) {
  const std::string catalog = "GET /v1/pello/catalog?platform=linux&channel=";
  const std::string library = "GET /v1/pello/library Bearer tok";
  struct Row {
    const char* situation;
    std::optional<std::string> token;
    bool tester = false;
    bool alpha_on = false;
    std::vector<Answers> checks;  // one check each
    std::vector<std::string> requests;  // "{b}" stands for the bucket part
    std::optional<std::string> account;  // the account's name afterwards
    std::string in_use;                  // the catalog's one app afterwards
    std::uint32_t failures = 0;
    bool then_succeeds = false;  // one more check whose fetch succeeds
  };
  const Row rows[] = {
      {"signed out", std::nullopt, false, false, {{}},
       {catalog + "beta{b} -"}, std::nullopt, "beta-app"},
      {"tester, alphaChannel on", "tok", true, true, {{}},
       {library, catalog + "alpha{b} Bearer tok"}, "Ann", "alpha-app"},
      {"same, alpha answered 403", "tok", true, true, {{200, 403, 200}},
       {library, catalog + "alpha{b} Bearer tok", catalog + "beta{b} -"}, "Ann", "beta-app"},
      {"non-tester, alphaChannel on", "tok", false, true, {{}},
       {library, catalog + "beta{b} -"}, "Ann", "beta-app"},
      {"library unreachable (the service answers 503)", "tok", false, false, {{}, {503, 200, 200}},
       {library, catalog + "beta{b} -", library, catalog + "beta{b} -"}, "Ann", "beta-app"},
      {"three failed catalog fetches", std::nullopt, false, false,
       {{200, 200, 503}, {200, 200, 503}, {200, 200, 503}},
       {catalog + "beta{b} -", catalog + "beta{b} -", catalog + "beta{b} -"}, std::nullopt, "",
       3, true},
  };
  ClockAt clock(kNow);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.situation);
    TempDir dir;
    Backend backend;
    testing::TestServices fakes;
    fakes.backend = backend.client();
    auto e = testing::make_engine(testing::test_config(dir.path()), fakes);
    e->setAccount(std::make_shared<Tokens>(row.token));
    PelloSettings settings = e->settings();
    settings.alphaChannel = row.alpha_on;
    e->setSettings(settings);
    const std::string bucket = "&bucket=" + std::to_string(e->rolloutBucket()) + "&locale=en";

    for (const Answers& answers : row.checks) {
      backend.set(answers, row.tester);
      auto checked = check(*e);
      EXPECT_EQ(checked.has_value(), row.failures == 0);
    }
    std::vector<std::string> expected;
    for (std::string line : row.requests) {
      if (auto at = line.find("{b}"); at != std::string::npos) line.replace(at, 3, bucket);
      expected.push_back(line);
    }
    EXPECT_EQ(backend.seen(), expected);

    Snapshot after = e->snapshot();
    EXPECT_EQ(after.account ? std::optional(after.account->account.name) : std::nullopt, row.account);
    EXPECT_EQ(first_app_in_use(*e), row.in_use);
    EXPECT_EQ(after.updates.lastCheck, kNow);
    if (row.failures == 0) {
      EXPECT_FALSE(after.catalog.offline);
      EXPECT_EQ(after.catalog.fetchedAt, kNow);
      continue;
    }
    testing::set_state(*e, [&](engine::State& state) { EXPECT_EQ(state.library.failures, row.failures); });
    EXPECT_EQ(after.updates.nextCheck, kNow + 2700);
    EXPECT_TRUE(after.catalog.offline);
    EXPECT_EQ(after.catalog.error->code, "server");
    EXPECT_EQ(after.catalog.fetchedAt, std::nullopt);
    if (!row.then_succeeds) continue;
    backend.set({}, false);
    ASSERT_TRUE(check(*e).has_value());
    testing::set_state(*e, [&](engine::State& state) {
      EXPECT_EQ(state.library.failures, 0u);
      EXPECT_EQ(state.catalog_error, std::nullopt);
    });
    EXPECT_FALSE(e->snapshot().catalog.offline);
  }
}

// Update all and the staging of the manager's own update follow only a successful fetch,
// and the staging only with the manager's path known and its automatic updates on.
TEST(Check, WhatFollowsACheck) {
  struct Row {
    const char* what;
    unsigned catalog_status;
    bool pello_path;
    bool pello_automatic;
    bool update_all_ran;
    bool pello_delivered;
  };
  const Row rows[] = {
      {"failed fetch", 503, true, true, false, false},
      {"success", 200, true, true, true, true},
      {"success, no pelloPath", 200, false, true, true, false},
      {"success, the manager's automatic updates off", 200, true, false, true, false},
  };
  ClockAt clock(kNow);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TempDir dir;
    Backend backend;
    backend.set({200, 200, row.catalog_status}, false);
    testing::TestServices fakes;
    fakes.backend = backend.client();
    PelloConfig config = testing::test_config(dir.path());
    config.trustedKeys = {UpdateKey{"pello", SignatureScheme::ed25519, "key"}};
    if (row.pello_path) config.pelloPath = (dir.path() / "Zembrot.AppImage").string();
    auto e = testing::make_engine(config, fakes);
    if (!row.pello_automatic) e->setAppSettings("pello", false, std::nullopt);
    // A metered network defers the automatic run, which is how the test sees it ran.
    e->setConditions(SystemConditions{true, false, std::nullopt, std::nullopt});
    events::EventQueue& queue = ffi::Access::engine(*e).inner().events;
    queue.record_emits(true);

    auto result = testing::run_routine(*e, [](const engine::Engine& engine) { return engine.check_and_update(); });
    EXPECT_EQ(result.has_value(), row.catalog_status == 200);
    std::optional<Deferral> deferral;
    testing::set_state(*e, [&](engine::State& state) { deferral = state.deferral; });
    EXPECT_EQ(deferral.has_value(), row.update_all_ran);
    // The manager's delivery ends with an event naming it, whatever its outcome.
    bool pello_told = false;
    for (const PelloEvent& event : queue.recorded())
      std::visit([&](const auto& e) {
        if constexpr (requires { e.productId; }) pello_told |= e.productId == "pello";
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, event::pelloUpdateReady>) pello_told = true;
      }, event);
    EXPECT_EQ(pello_told, row.pello_delivered);
  }
}

// A backend whose library and catalog answers never end (a head, then spaces for ever)
// must not take the memory: each request stops at its kind's limit with an error of its
// own, and the check ends with the catalog's. The child's address space is bounded so
// that an answer held without a limit fails to allocate, which without a handler ends
// the process.
TEST(Check, AnswersThatNeverEndStopAtTheirLimitAndMemoryStaysBounded) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' shadow memory doesn't fit under an address-space limit";
#endif
  auto end = zembrot::testing::run_with_address_space_headroom(std::size_t{1} << 30, [] {
    LoopbackServer server([](const RecordedRequest&) {
      return Reply{.bytes = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n",
                   .endless = std::string(std::size_t{64} << 10, ' ')};
    });
    api::ClientOptions options;
    options.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    // Long enough that only the size can end a request on any machine.
    options.total_timeout = std::chrono::minutes(10);
    auto backend = std::make_shared<api::HttpBackend>(
        api::HttpBackend::create(server.url(), "Zembrot/1.0.0 (linux)", options).value());
    TempDir dir;
    testing::TestServices fakes;
    fakes.backend = backend;
    auto e = testing::make_engine(testing::test_config(dir.path()), fakes);
    e->setAccount(std::make_shared<Tokens>("tok"));
    auto checked = check(*e);
    auto library = api::testing::run(backend->library("tok"));
    std::optional<ErrorView> shown = e->snapshot().catalog.error;
    return (checked ? std::string("checked") : checked.error().message()) + "\n" +
           (shown ? shown->code + ": " + shown->message : std::string("no catalog error")) + "\n" +
           (library ? std::string("a library") : library.error().message());
  });
  EXPECT_EQ(end.signal, 0) << "the child was ended by a signal";
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.said,
            "the server answered 200: the catalog answer is larger than 64 MiB\n"
            "server: the server answered 200: the catalog answer is larger than 64 MiB\n"
            "the server answered 200: the library answer is larger than 4 MiB");
}

// Runs a check in a child whose data directory is a tmpfs made read-only after the
// engine's files were laid out; the child's exit code says what it found: 0 the cache
// kept and the fetched catalog in use, 1 the cache changed, 2 the catalog not in use,
// 3 no mount namespace.
// The child starts its own backend: a process that forks while other threads run may find
// a lock one of them held copied into the child for ever.
int check_on_read_only_data_dir(const fs::path& data) {
  pid_t child = ::fork();
  if (child == 0) {
    Backend backend;
    if (::unshare(CLONE_NEWNS) != 0) ::_exit(3);
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(3);
    if (::mount("tmpfs", data.c_str(), "tmpfs", 0, nullptr) != 0) ::_exit(3);
    testing::write_cached_catalog(data, make_catalog({make_listing("cached-app")}));
    const std::string before = testing::read_text(data / "catalog.json");
    {
      // The library is laid out first, so that building the engine writes nothing.
      testing::TestServices fakes;
      testing::make_engine(testing::test_config(data), fakes);
    }
    if (::mount(nullptr, data.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) ::_exit(3);
    int code = 0;
    {
      testing::TestServices fakes;
      fakes.backend = backend.client();
      auto e = testing::make_engine(testing::test_config(data), fakes);
      auto checked = check(*e);
      if (!checked || first_app_in_use(*e) != "beta-app") code = 2;
      else if (testing::read_text(data / "catalog.json") != before) code = 1;
    }
    ::_exit(code);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(Check, AReadOnlyDataDirectoryKeepsItsCatalogCache) {
  TempDir dir;
  fs::create_directories(dir.path() / "data");
  int answer = check_on_read_only_data_dir(dir.path() / "data");
  ASSERT_NE(answer, 3) << "no mount namespace (the tests run as root)";
  EXPECT_EQ(answer, 0);
}

}  // namespace
}  // namespace pello
