// ZembrotAuth with the real keyring (gnome-keyring in a private D-Bus session, looked at
// from outside with secret-tool) and real HTTP: an OAuth 2.0 authorization server from
// tests/peers, and loopback stubs that count, hold back or refuse token requests. Run
// through with-keyring.sh, never directly.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "support/loopback_server.h"
#include "zembrot/kit.h"

// Handed to posix_spawnp so that secret-tool and node run with this process's environment, and so
// look on the same session bus as the kit under test.
extern char** environ;

namespace zembrot::kit {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::Reply;

// The configuration, the stores, the outside lookups and the peer all take the service name from
// here. If one of them used another name it would look at a different item, and the checks for an
// absent item would pass for the wrong reason.
constexpr std::string_view service = "S";

// An exit code of -1 means that the tool gave no verdict: no pipe, no process, or an end by
// signal. Tests for an absent item therefore compare with 1 exactly instead of accepting any
// failure.
struct ToolRun {
  int exitCode = -1;
  std::string output;
};

// `secret-tool lookup service S account oauth-tokens`.
ToolRun lookupStoredTokens() {
  std::vector<std::string> arguments = {"secret-tool", "lookup", "service", std::string(service),
                                        "account", "oauth-tokens"};
  // The pointers lead into the strings of `arguments`, which must stay unchanged until the spawn
  // call has returned. The closing null pointer ends the list.
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  // Close-on-exec keeps the original pipe ends out of the child; only the copy that dup2 makes as
  // standard output survives the exec. Together with closing our own write end below, this lets
  // the read loop see the end of the output when the child exits.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  ToolRun run;
  char buffer[4096];
  // The output is read to its end before waitpid. A child that filled the pipe while nobody read
  // it would block in its write and never exit.
  ssize_t got;
  while ((got = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, got);
  ::close(pipeFds[0]);
  // Without a child there is nothing to wait for, and the exit code stays -1.
  if (spawned != 0) return run;
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::optional<OAuthTokens> storedTokens() {
  // A nonzero exit is answered as no tokens, but an item that is there and can't be decoded
  // throws, so a damaged item is never taken for an absent one.
  auto run = lookupStoredTokens();
  if (run.exitCode != 0) return std::nullopt;
  auto tokens = JSONCoding::decode<OAuthTokens>(run.output);
  if (!tokens) throw std::runtime_error("stored tokens unreadable: " + run.output);
  return *tokens;
}

ZembrotConfiguration configuration(const std::string& apiBase) {
  // Both URLs are dereferenced without a check, so `apiBase` must be a text that URL::parse
  // accepts.
  return ZembrotConfiguration(*URL::parse(apiBase), "pello", "pello-test",
                              *URL::parse("zembrot-pello:/oauth/callback"),
                              ZembrotConfiguration::defaultScopes(), std::string(service));
}

// An io_context run by two threads, as the application runs it.
struct Threads {
  asio::io_context context;
  // Keeps run() from returning while nothing is queued. Without it both threads could end before a
  // test starts its first coroutine.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(context);
  // Declared after the context and the guard, because the threads enter run() as soon as they are
  // constructed.
  std::thread a{[this] { context.run(); }}, b{[this] { context.run(); }};
  ~Threads() {
    // Dropping the guard lets run() return once the remaining work is done. An operation that
    // never completes would therefore hold up the joins.
    work.reset();
    a.join();
    b.join();
  }
};

// The outcome of one awaitable started on the threads.
template <class T>
struct Started {
  // Shared with the completion handler, which may still be running or waiting when this object is
  // gone, for instance after get() has timed out.
  std::shared_ptr<std::promise<T>> promise = std::make_shared<std::promise<T>>();
  // Initialised from the promise, so it has to be declared after it.
  std::future<T> future = promise->get_future();

  // Waits for the outcome (30 s at most) and answers it, or rethrows its failure.
  T get() {
    if (future.wait_for(30s) != std::future_status::ready) throw std::runtime_error("timed out");
    return future.get();
  }
  // A wait of zero only polls: it tells whether the outcome has arrived without taking it, so
  // get() can still be called.
  bool ready() const { return future.wait_for(0s) == std::future_status::ready; }
};

// Starts the coroutine on the context's threads and returns at once. The value pack lets one
// handler serve both shapes of completion: co_spawn passes only the exception pointer for
// awaitable<void>, and the pointer with a value otherwise.
template <class T>
Started<T> start(Threads& threads, asio::awaitable<T> awaitable, asio::cancellation_slot slot = {}) {
  Started<T> started;
  auto handler = [promise = started.promise](std::exception_ptr failure, auto... value) {
    if (failure) promise->set_exception(failure);
    else if constexpr (sizeof...(value) == 0) promise->set_value();
    else promise->set_value(std::move(value)...);
  };
  // The slot travels with the handler, and a signal emitted into it cancels the spawned coroutine.
  // The default slot is connected to no signal, so such a coroutine can't be cancelled from here.
  asio::co_spawn(threads.context, std::move(awaitable),
                 asio::bind_cancellation_slot(slot, std::move(handler)));
  return started;
}

// Blocks the calling thread until the outcome is there, so it belongs on the test's own thread and
// not inside a coroutine on the context.
template <class T>
T await(Threads& threads, asio::awaitable<T> awaitable) {
  return start(threads, std::move(awaitable)).get();
}

// None means that the body returned normally. Only an AuthError is turned into a value: a
// KeychainError or a timeout passes through and fails the test under its own message.
template <class F>
std::optional<AuthError> authErrorOf(F&& body) {
  try {
    body();
  } catch (const AuthError& error) {
    return error;
  }
  return std::nullopt;
}

// Holds back answers until opened; opens when it goes away, so that a stub's connection
// threads can always finish.
class Gate {
 public:
  ~Gate() { open(); }
  void open() {
    // The flag changes under the lock, so a waiter can't check it, find it closed and then miss
    // the notification before it sleeps.
    std::lock_guard guard(lock_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock guard(lock_);
    // The predicate lets a wait that begins after open() return at once and ignores spurious
    // wakeups. The limit of 60 s frees the connection thread even if the gate is never opened.
    changed_.wait_for(guard, 60s, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

std::string jsonReply(int status, std::string_view body) {
  return LoopbackServer::response(status, status == 200 ? "OK" : "Refused", body,
                                  {{"Content-Type", "application/json"}});
}

// Counts only requests to the token endpoint, so a revocation or other request doesn't disturb the
// expected numbers. Each comparison adds 0 or 1.
int tokenHits(const LoopbackServer& server) {
  int hits = 0;
  for (const auto& request : server.requests()) hits += request.target == "/api/auth/oauth2/token";
  return hits;
}

// The keyring starts each test without the item.
class AuthKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    // The item lives in the keyring and outlasts the test that wrote it, so it is removed before
    // each one.
    KeychainStore(std::string(service), std::nullopt).removeData(ZembrotAuth::tokensKey);
  }
  // Writes through a plain store of its own, under the key ZembrotAuth reads, so a test can
  // prepare a session before or without any ZembrotAuth object.
  void storeTokens(const OAuthTokens& tokens) {
    KeychainStore(std::string(service), std::nullopt).setValue(tokens, ZembrotAuth::tokensKey);
  }
  std::shared_ptr<SecureStore> keychain() {
    return std::make_shared<KeychainStore>(std::string(service), std::nullopt);
  }
};

// ---- the OAuth 2.0 authorization server from tests/peers

// The peer as a child process, its standard output read line by line.
class OAuthPeer {
 public:
  // Starts node with two pipes. The script gets the directory of the peers and the service name,
  // and talks back in lines that begin with a word such as "listening", "issued" or "revoke".
  OAuthPeer() {
    std::string peers = std::string(ZEMBROT_SOURCE_DIR) + "/tests/peers";
    std::string script = std::string(ZEMBROT_SOURCE_DIR) + "/kit/tests/peers/oauth_peer.cjs";
    std::vector<std::string> arguments = {"node", script, peers, std::string(service)};
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // This tells only whether node could be started. A server package that isn't installed is
    // reported later, by the "missing" line.
    started_ = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The write end stays open for as long as the peer should live; nothing is ever written to it.
    stdin_ = in[1];
    stdout_ = out[0];
  }
  // Closing the peer's standard input is the sign to end, so it must come before waitpid, which
  // would otherwise wait for a peer that has no reason to stop. Its output is closed last, so that
  // it can still write while it ends.
  ~OAuthPeer() {
    if (stdin_ >= 0) ::close(stdin_);
    if (started_) {
      int status;
      ::waitpid(pid_, &status, 0);
    }
    if (stdout_ >= 0) ::close(stdout_);
  }

  bool started() const { return started_; }

  // The next line starting with `prefix` (without it), skipping others; none when the
  // peer ends or 30 s pass. "missing" is answered for a peer that is not installed.
  std::optional<std::string> line(std::string_view prefix) {
    // One deadline for the whole call: a peer that keeps printing other lines can't stretch the
    // wait, as a fresh 30 s for each read would allow.
    auto deadline = std::chrono::steady_clock::now() + 30s;
    for (;;) {
      std::size_t end;
      // Lines already buffered are used up before reading more, and a partial line stays in the
      // buffer for the next round or call. Skipped lines are gone for good, so callers must ask in
      // the order in which the peer prints.
      while ((end = buffer_.find('\n')) != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        if (line.starts_with("missing")) return "missing";
        if (line.starts_with(prefix)) return line.substr(prefix.size());
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Must be checked before poll, which takes a negative timeout as no limit at all.
      if (left <= 0ms) return std::nullopt;
      pollfd fd{stdout_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t got = ::read(stdout_, chunk, sizeof chunk);
      // A read of 0 bytes is the peer's end of output; a last line without a line feed is dropped.
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

 private:
  pid_t pid_ = -1;
  bool started_ = false;
  int stdin_ = -1, stdout_ = -1;
  std::string buffer_;
};

// A browser step without a browser: GETs the authorize address through the transport,
// which follows no redirect, and answers the redirect's Location.
class HeadlessAuthenticator final : public WebAuthenticator {
 public:
  explicit HeadlessAuthenticator(std::shared_ptr<HTTPTransport> transport)
      : transport_(std::move(transport)) {}
  // The callback scheme goes unused, since no redirect is followed and so nobody has to catch the
  // callback. The returned Location is the complete callback address, code and state included.
  asio::awaitable<std::string> authenticate(URL url, std::string) override {
    auto sending = transport_->send(URLRequest(std::move(url)));
    auto result = co_await std::move(sending);
    if (!result) throw AuthError::network(result.error().code);
    auto location = result->response.value("Location");
    // Integer division accepts the whole 3xx range: 302 / 100 is 3. A redirect without a Location
    // is as much a failure as a 200.
    if (result->response.statusCode / 100 != 3 || !location)
      throw AuthError::browserFailed("no redirect: " + std::to_string(result->response.statusCode));
    co_return *location;
  }

 private:
  std::shared_ptr<HTTPTransport> transport_;
};

TEST_F(AuthKeyring, SignInAndSignOutAgainstARealAuthorizationServer) {
  OAuthPeer peer;
  // Without its peer the comparison fails: it must never pass by not running.
  ASSERT_TRUE(peer.started()) << "node is not installed: run scripts/install-deps";
  auto listening = peer.line("listening ");
  ASSERT_NE(listening, "missing") << "oauth2-mock-server is not installed: run scripts/install-deps";
  ASSERT_TRUE(listening.has_value()) << "the authorization server did not start";
  std::string base = "http://127.0.0.1:" + *listening;

  Threads threads;
  auto transport = std::make_shared<CurlTransport>();
  // Browser and kit use the same transport. The auth object is declared after the threads, so it
  // is destroyed before they are joined.
  ZembrotAuth auth(configuration(base), keychain(), transport, currentDate,
                   threads.context.get_executor());

  // A tampered verifier: the server refuses the code, nothing is stored.
  HeadlessAuthenticator browser(transport);
  AuthorizationRequest request = auth.makeAuthorizationRequest();
  std::string callback = await(threads, browser.authenticate(request.url, "zembrot-pello"));
  // The server has already tied the code to the challenge of the first pair. Only the pair is
  // exchanged and the state still matches, so the callback itself is accepted and it is the token
  // request that fails.
  request.pkce = PKCE();
  auto refused = authErrorOf([&] { await(threads, auth.completeSignIn(callback, request)); });
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->kind(), AuthError::Kind::tokenRequestFailed) << refused->what();
  EXPECT_EQ(refused->status(), 400);
  EXPECT_EQ(refused->error(), "invalid_request");
  EXPECT_EQ(lookupStoredTokens().exitCode, 1);
  EXPECT_FALSE(await(threads, auth.isSignedIn()));

  // The whole sign-in.
  OAuthTokens tokens = await(threads, auth.signIn(browser));
  // The peer reports the tokens it handed out, which gives the stored item something to be
  // compared with that never passed through the kit.
  auto issuedLine = peer.line("issued ");
  ASSERT_TRUE(issuedLine.has_value());
  auto issued = nlohmann::json::parse(*issuedLine);
  auto stored = storedTokens();
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, tokens);
  EXPECT_EQ(stored->accessToken, issued["access_token"].get<std::string>());
  EXPECT_EQ(stored->refreshToken, issued["refresh_token"].get<std::string>());
  EXPECT_EQ(stored->scope, "dummy");
  // The peer's Unix time of issue plus the lifetime of 3600 s, moved to the reference date's
  // count. The tolerance of 5 s covers the time between the two clock readings.
  double expected = issued["at"].get<double>() + 3600 - referenceDateUnixSeconds;
  EXPECT_NEAR(timeIntervalSinceReferenceDate(stored->expiresAt), expected, 5.0);
  auto raw = nlohmann::json::parse(lookupStoredTokens().output);
  // Read as raw JSON, because decoding through OAuthTokens wouldn't show in which form the date
  // was stored.
  EXPECT_TRUE(raw["expiresAt"].is_number());
  // Nearly an hour is left and only 60 s are asked for, so the stored token is answered as it is.
  EXPECT_EQ(await(threads, auth.accessToken(60s)), stored->accessToken);

  // Sign-out: the item is gone by the time the revocation arrives.
  await(threads, auth.signOut());
  auto revoked = peer.line("revoke ");
  ASSERT_TRUE(revoked.has_value());
  // The peer looks for the item when the revocation reaches it and reports what it found; null
  // shows that removal came first.
  EXPECT_TRUE(nlohmann::json::parse(*revoked)["found"].is_null()) << *revoked;
  EXPECT_EQ(lookupStoredTokens().exitCode, 1);
  EXPECT_FALSE(await(threads, auth.isSignedIn()));
}

// ---- single flight and the session's end, against a loopback stub

TEST_F(AuthKeyring, ConcurrentCallersShareOneRefresh) {
  // The delay keeps the refresh under way while the other callers arrive. An instant answer could
  // be stored before they ask, and the test would show nothing about sharing.
  LoopbackServer server([](const RecordedRequest&) {
    std::this_thread::sleep_for(200ms);
    return Reply{jsonReply(200, R"({"access_token":"NEW","refresh_token":"R2","expires_in":3600})")};
  });
  // The token has 30 s left and the callers below ask for 60 s, so it counts as due for a refresh
  // although it hasn't expired.
  storeTokens({"OLD", "R", currentDate() + 30s, std::nullopt});
  Threads threads;
  ZembrotAuth auth(configuration(server.url("/")), keychain(), std::make_shared<CurlTransport>(),
                   currentDate, threads.context.get_executor());

  std::vector<Started<std::string>> callers;
  // All twenty are started before the first outcome is awaited; awaiting each in turn would let
  // the later ones find the new token already stored.
  for (int i = 0; i < 20; ++i) callers.push_back(start(threads, auth.accessToken(60s)));
  for (auto& caller : callers) EXPECT_EQ(caller.get(), "NEW");
  EXPECT_EQ(tokenHits(server), 1);
  EXPECT_EQ(storedTokens()->accessToken, "NEW");
  EXPECT_EQ(storedTokens()->refreshToken, "R2");
}

TEST_F(AuthKeyring, ARejectedRefreshTokenEndsTheSession) {
  LoopbackServer server([](const RecordedRequest&) {
    return Reply{jsonReply(400, R"({"error":"invalid_grant"})")};
  });
  storeTokens({"OLD", "R", currentDate() + 30s, std::nullopt});
  Threads threads;
  ZembrotAuth auth(configuration(server.url("/")), keychain(), std::make_shared<CurlTransport>(),
                   currentDate, threads.context.get_executor());

  // The caller hears that a sign-in is needed, not the server's 400, and the item is removed along
  // with the session.
  EXPECT_EQ(authErrorOf([&] { await(threads, auth.accessToken(60s)); }), AuthError::signInRequired());
  EXPECT_EQ(lookupStoredTokens().exitCode, 1);
  EXPECT_FALSE(await(threads, auth.isSignedIn()));
  EXPECT_EQ(tokenHits(server), 1);
}

// The keychain, with writes that fail while `failWrites` is set.
class FailingWrites final : public SecureStore {
 public:
  // Reads and removals go straight to the inner store, so only the writing step of a refresh can
  // fail.
  explicit FailingWrites(std::shared_ptr<SecureStore> inner) : inner_(std::move(inner)) {}
  std::optional<Bytes> data(std::string_view key) override { return inner_->data(key); }
  void setData(std::span<const std::uint8_t> bytes, std::string_view key) override {
    if (failWrites) throw KeychainError(-61, "write refused");
    inner_->setData(bytes, key);
  }
  void removeData(std::string_view key) override { inner_->removeData(key); }
  // Atomic because the test thread sets it while the context's threads may read it.
  std::atomic<bool> failWrites = false;

 private:
  std::shared_ptr<SecureStore> inner_;
};

TEST_F(AuthKeyring, ARotatedTokenSurvivesAFailedWriteInMemory) {
  LoopbackServer server([](const RecordedRequest&) {
    return Reply{jsonReply(200, R"({"access_token":"ROTATED","refresh_token":"R2","expires_in":3600})")};
  });
  storeTokens({"OLD", "R", currentDate() + 30s, std::nullopt});
  auto store = std::make_shared<FailingWrites>(keychain());
  // The old tokens were written through a separate store, so only writes made by the kit are
  // refused.
  store->failWrites = true;
  Threads threads;
  ZembrotAuth auth(configuration(server.url("/")), store, std::make_shared<CurlTransport>(),
                   currentDate, threads.context.get_executor());

  try {
    await(threads, auth.accessToken(60s));
    FAIL() << "the failed write was not reported";
  } catch (const KeychainError& error) {
    EXPECT_EQ(error.status(), -61);
  }
  // The old refresh token is spent at the service; the new one is kept in memory.
  EXPECT_EQ(await(threads, auth.accessToken(60s)), "ROTATED");
  // Still one request: the second call was answered from memory. Sending "R" again would offer the
  // service a refresh token it has already replaced.
  EXPECT_EQ(tokenHits(server), 1);
  // The keyring kept the old item, which shows that "ROTATED" can't have been read from there.
  EXPECT_EQ(storedTokens()->accessToken, "OLD");
}

TEST_F(AuthKeyring, WithoutAUsableSessionNothingIsSent) {
  LoopbackServer server([](const RecordedRequest&) { return Reply{jsonReply(500, "{}")}; });
  Threads threads;
  // Each part gets a fresh object, so what the first one remembers about having no session can't
  // hide the tokens stored later.
  auto make = [&] {
    return std::make_unique<ZembrotAuth>(configuration(server.url("/")), keychain(),
                                         std::make_shared<CurlTransport>(), currentDate,
                                         threads.context.get_executor());
  };

  // Nothing stored.
  auto auth = make();
  EXPECT_FALSE(await(threads, auth->isSignedIn()));
  EXPECT_EQ(authErrorOf([&] { await(threads, auth->accessToken(60s)); }), AuthError::signInRequired());
  EXPECT_EQ(authErrorOf([&] { await(threads, auth->refresh()); }), AuthError::signInRequired());
  // Signing out without a session must return normally and, by the last check, send no revocation.
  await(threads, auth->signOut());

  // Tokens without a refresh token, near expiry: the session stays.
  storeTokens({"A", std::nullopt, currentDate() + 30s, std::nullopt});
  auth = make();
  // With 30 s left the token is too short-lived for this caller, and without a refresh token it
  // can't be renewed. It is still valid for now, which is why the item stays.
  EXPECT_EQ(authErrorOf([&] { await(threads, auth->accessToken(60s)); }), AuthError::signInRequired());
  EXPECT_TRUE(await(threads, auth->isSignedIn()));
  EXPECT_EQ(storedTokens()->accessToken, "A");
  EXPECT_TRUE(server.requests().empty());
}

// ---- interleavings

TEST_F(AuthKeyring, ASignInCancelsARefreshWaitingForItsAnswer) {
  Gate gate;
  // Counted on the stub's connection threads and polled by the test thread.
  std::atomic<int> refreshes = 0;
  LoopbackServer server([&](const RecordedRequest& request) {
    // Tells the two kinds of token request apart: the refresh is held at the gate, while the code
    // exchange of the sign-in is answered at once.
    if (request.body.starts_with("grant_type=refresh_token")) {
      ++refreshes;
      gate.wait();
      return Reply{jsonReply(200, R"({"access_token":"LATE","refresh_token":"R-late","expires_in":3600})")};
    }
    return Reply{jsonReply(200, R"({"access_token":"SIGNIN","refresh_token":"R-signin","expires_in":3600})")};
  });
  storeTokens({"OLD", "R", currentDate() + 30s, std::nullopt});
  Threads threads;
  ZembrotAuth auth(configuration(server.url("/")), keychain(), std::make_shared<CurlTransport>(),
                   currentDate, threads.context.get_executor());

  auto waiter = start(threads, auth.accessToken(60s));
  // Waits up to 15 s (1500 times 10 ms) until the refresh has reached the stub. Signing in earlier
  // would test a refresh that was never sent.
  for (int i = 0; i < 1500 && refreshes == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(refreshes, 1);

  AuthorizationRequest request = auth.makeAuthorizationRequest();
  OAuthTokens signedIn = await(threads, auth.completeSignIn(
      "zembrot-pello:/oauth/callback?code=C&state=" + request.state, request));
  EXPECT_EQ(signedIn.accessToken, "SIGNIN");

  // The transfer was aborted: the waiter hears the transport's cancellation.
  EXPECT_EQ(authErrorOf([&] { waiter.get(); }), AuthError::network(URLError::Code::cancelled));
  EXPECT_EQ(storedTokens()->accessToken, "SIGNIN");

  // The held-back answer goes out now, into a closed connection; nothing changes.
  gate.open();
  // Leaves time for the late answer to do its damage, if anything still listened for it, before
  // the tokens are checked again.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(await(threads, auth.accessToken(60s)), "SIGNIN");
  EXPECT_EQ(storedTokens()->accessToken, "SIGNIN");
  EXPECT_EQ(storedTokens()->refreshToken, "R-signin");
  // One refresh and one code exchange; the last accessToken call needed no request.
  EXPECT_EQ(tokenHits(server), 2);
}

TEST_F(AuthKeyring, CancellingOneWaiterLeavesTheRefreshToTheOther) {
  Gate gate;
  std::atomic<int> refreshes = 0;
  LoopbackServer server([&](const RecordedRequest&) {
    ++refreshes;
    gate.wait();
    return Reply{jsonReply(200, R"({"access_token":"NEW","expires_in":3600})")};
  });
  storeTokens({"OLD", "R", currentDate() + 30s, std::nullopt});
  Threads threads;
  ZembrotAuth auth(configuration(server.url("/")), keychain(), std::make_shared<CurlTransport>(),
                   currentDate, threads.context.get_executor());

  // The cancelled one is the caller that started the refresh.
  asio::cancellation_signal signal;
  auto first = start(threads, auth.accessToken(60s), signal.slot());
  for (int i = 0; i < 1500 && refreshes == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(refreshes, 1);
  auto second = start(threads, auth.accessToken(60s));
  // Gives the second caller time to join the running refresh before the first is cancelled.
  std::this_thread::sleep_for(100ms);

  asio::post(threads.context, [&] { signal.emit(asio::cancellation_type::terminal); });
  // A cancelled waiter gets CancellationError, unlike the waiter of an aborted transfer, which
  // gets a network error.
  EXPECT_THROW(first.get(), CancellationError);
  // The gate is still closed, so the second caller must be waiting. An outcome here would mean
  // that the cancellation had reached the shared refresh.
  EXPECT_FALSE(second.ready());

  gate.open();
  EXPECT_EQ(second.get(), "NEW");
  EXPECT_EQ(tokenHits(server), 1);
  EXPECT_EQ(storedTokens()->accessToken, "NEW");
  // The refresh token was not rotated: the previous one stays.
  EXPECT_EQ(storedTokens()->refreshToken, "R");
}

TEST_F(AuthKeyring, SignOutSucceedsWithTheServiceUnreachable) {
  storeTokens({"A", "R", currentDate() + 3600s, std::nullopt});
  Threads threads;
  // Nothing listens on this port, so the revocation can't be delivered; sign-out must return
  // normally all the same and leave no item behind.
  std::string base = "http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/";
  ZembrotAuth auth(configuration(base), keychain(), std::make_shared<CurlTransport>(), currentDate,
                   threads.context.get_executor());
  EXPECT_TRUE(await(threads, auth.isSignedIn()));
  await(threads, auth.signOut());
  EXPECT_EQ(lookupStoredTokens().exitCode, 1);
  EXPECT_FALSE(await(threads, auth.isSignedIn()));
}

}  // namespace
}  // namespace zembrot::kit
