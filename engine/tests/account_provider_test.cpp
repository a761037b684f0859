// The application's account provider as the engine calls it: token requests answered
// from other threads, abandoned with the engine, and providers that misbehave; the
// roll-out bucket.

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "account/account.h"
#include "library/library.h"
#include "test_engine.h"
#include "zembrot/rollout.h"

namespace pello {
namespace {

using namespace std::chrono_literals;
using Token = std::optional<std::string>;

// Keeps every request for the test to answer.
class HoldingProvider : public AccountProvider {
 public:
  explicit HoldingProvider(Token device = std::nullopt) : device_(std::move(device)) {}

  // Returns without answering. Storing the pointer keeps the request alive and pending, and the
  // notification wakes a test blocked in `wait_for`.
  void accessToken(std::shared_ptr<TokenRequest> request) override {
    std::lock_guard hold(lock_);
    requests_.push_back(std::move(request));
    arrived_.notify_all();
  }
  // Needs no lock because the value is fixed at construction.
  Token deviceId() override { return device_; }

  // The first `count` requests, once they have come.
  std::vector<std::shared_ptr<TokenRequest>> wait_for(std::size_t count) {
    // Requests come in on an engine thread, hence the condition variable. After 5 s the
    // expectation fails and the list may be shorter than `count`, so callers that use `.at(0)` get
    // an exception instead of a bad read. The result is a copy that shares the requests, so the
    // provider can keep receiving meanwhile.
    std::unique_lock hold(lock_);
    EXPECT_TRUE(arrived_.wait_for(hold, 5s, [&] { return requests_.size() >= count; }));
    return requests_;
  }
  std::size_t count() {
    std::lock_guard hold(lock_);
    return requests_.size();
  }

 private:
  const Token device_;
  std::mutex lock_;
  std::condition_variable arrived_;
  std::vector<std::shared_ptr<TokenRequest>> requests_;
};

// Does whatever the test says with each request.
class ScriptedProvider : public AccountProvider {
 public:
  using Script = std::function<void(std::shared_ptr<TokenRequest>)>;
  explicit ScriptedProvider(Script script, std::function<Token()> device = [] { return Token{}; })
      : script_(std::move(script)), device_(std::move(device)) {}
  void accessToken(std::shared_ptr<TokenRequest> request) override { script_(std::move(request)); }
  Token deviceId() override { return device_(); }

 private:
  Script script_;
  std::function<Token()> device_;
};

class AccountProviderTest : public ::testing::Test {
 protected:
  void SetUp() override { e = testing::make_engine(testing::test_config(dir.path()), fakes); }

  // Asks for a token on the engine's runtime, as an engine routine does.
  std::future<Token> ask() {
    // Shared between this call and the routine. Once this function returns, the routine holds the
    // last reference, so a routine destroyed before it answers breaks the promise and the future
    // reports that as an exception. The release tests rely on this.
    auto answer = std::make_shared<std::promise<Token>>();
    std::future<Token> future = answer->get_future();
    ffi::Access::runtime(*e).spawn(
        [engine = ffi::Access::engine(*e), answer]() -> boost::asio::awaitable<void> {
          Token token = co_await account::access_token(engine.inner().account());
          answer->set_value(std::move(token));
        });
    return future;
  }

  static Token await(std::future<Token>& future) {
    // The limit turns a lost answer into a failure instead of a hang. The placeholder returned
    // differs from none and from the tokens used here, so the caller's comparison fails too.
    if (future.wait_for(5s) != std::future_status::ready) {
      ADD_FAILURE() << "no answer";
      return "(none came)";
    }
    return future.get();
  }

  std::string installation_id() {
    engine::Inner& inner = ffi::Access::engine(*e).inner();
    std::lock_guard hold(inner.state_lock);
    return inner.state.library.installationId;
  }

  // Members are destroyed in reverse order: the engine goes first, then the fakes, and the folder
  // is removed last.
  testing::TempDir dir;
  testing::TestServices fakes;
  std::unique_ptr<PelloEngine> e;
};

// No provider is set, so the signed-out one from the test services answers.
TEST_F(AccountProviderTest, SignedOutAnswersNoneAtOnce) {
  auto answer = ask();
  EXPECT_EQ(await(answer), std::nullopt);
}

TEST_F(AccountProviderTest, AnAnswerFromAnotherThreadResumesTheRoutine) {
  auto provider = std::make_shared<HoldingProvider>();
  e->setAccount(provider);
  auto answer = ask();
  auto request = provider->wait_for(1).at(0);
  // Holds the answering thread back until the test has seen the routine still waiting. Without
  // this gate the answer could arrive before the 100 ms check.
  std::promise<void> go;
  std::thread later([request, asked = go.get_future()] {
    asked.wait();
    request->complete("tok");
  });
  EXPECT_EQ(answer.wait_for(100ms), std::future_status::timeout);
  go.set_value();
  EXPECT_EQ(await(answer), "tok");
  later.join();
  EXPECT_FALSE(request->abandoned());
}

TEST_F(AccountProviderTest, RequestsInFlightTogetherGetTheirOwnAnswersOnce) {
  auto provider = std::make_shared<HoldingProvider>();
  e->setAccount(provider);
  auto first = ask();
  auto second = ask();
  // Returns only when both requests have arrived, and neither is answered yet, so the two are
  // pending at the same time.
  auto requests = provider->wait_for(2);
  // Answered out of order, and each twice: only the first answer counts.
  requests[1]->complete("b");
  requests[0]->complete("a");
  requests[1]->complete("again");
  requests[0]->complete(std::nullopt);
  Token a = await(first), b = await(second);
  // Which routine asked first isn't fixed: the two answers go one to each.
  EXPECT_TRUE((a == "a" && b == "b") || (a == "b" && b == "a")) << a.value_or("none") << " " << b.value_or("none");
}

TEST_F(AccountProviderTest, ReleasingTheEngineAbandonsAPendingRequest) {
  auto provider = std::make_shared<HoldingProvider>();
  e->setAccount(provider);
  // Weak, so that the test can see the state being freed without keeping it alive itself.
  std::weak_ptr<engine::Inner> inner = ffi::Access::engine(*e).shared();
  auto answer = ask();
  // The test's own reference lets the request outlive the engine, so it can still be queried and
  // answered afterwards.
  auto request = provider->wait_for(1).at(0);
  EXPECT_FALSE(request->abandoned());

  e.reset();
  EXPECT_TRUE(request->abandoned());
  // The waiting routine was freed with the runtime, and the state with it.
  EXPECT_TRUE(inner.expired());
  // Only the local pointer is left, so the engine has dropped the provider as well.
  EXPECT_EQ(provider.use_count(), 1);
  // A late answer finds nobody.
  request->complete("late");
  // Destroying the routine broke its promise, which makes the future ready at once with an error
  // instead of a value.
  ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
  EXPECT_THROW(answer.get(), std::future_error);  // the routine never resumed
}

TEST_F(AccountProviderTest, AnswersRacingTheEnginesReleaseAreSafe) {
  auto provider = std::make_shared<HoldingProvider>();
  e->setAccount(provider);
  std::vector<std::future<Token>> answers;
  for (int i = 0; i < 20; ++i) answers.push_back(ask());
  // Waits until all 20 routines have reached the provider, so the release below meets requests
  // that are really pending.
  auto requests = provider->wait_for(20);
  // Captures a copy of the list, which keeps the requests alive while the engine goes away on the
  // other thread.
  std::thread answering([requests] {
    for (const auto& request : requests) request->complete("t");
  });
  e.reset();
  answering.join();
  for (auto& answer : answers) {
    // Whichever side wins, nothing may stay pending after the release: each future holds either
    // "t" or a broken promise.
    ASSERT_EQ(answer.wait_for(0s), std::future_status::ready);
    try {
      EXPECT_EQ(answer.get(), "t");
    } catch (const std::future_error&) {
      // Abandoned before its answer came.
    }
  }
}

// The cases run one after another on the same engine, so a failing provider must also leave it
// able to serve the next one. A provider that throws or drops its request unanswered counts as
// giving no token, and the routine still resumes.
TEST_F(AccountProviderTest, AMisbehavingProviderAnswersNone) {
  struct Case {
    const char* what;
    ScriptedProvider::Script script;
    Token expected;
  };
  const Case cases[] = {
      {"throws", [](auto) { throw std::runtime_error("provider failed"); }, std::nullopt},
      {"throws something odd", [](auto) { throw 42; }, std::nullopt},
      {"answers, then throws",
       [](auto request) {
         request->complete("t");
         // The answer was already given, so the exception must not replace it: "t" is expected,
         // not none.
         throw std::runtime_error("after");
       },
       "t"},
      {"lets go without answering", [](auto) {}, std::nullopt},
      {"answers on a thread of its own",
       [](auto request) { std::thread([request] { request->complete("x"); }).detach(); }, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e->setAccount(std::make_shared<ScriptedProvider>(c.script));
    auto answer = ask();
    EXPECT_EQ(await(answer), c.expected);
  }
}

TEST_F(AccountProviderTest, ANewProviderTakesOverAndTheOldOneIsReleased) {
  auto first = std::make_shared<HoldingProvider>();
  std::weak_ptr<HoldingProvider> first_weak = first;
  e->setAccount(first);
  auto pending = ask();
  auto request = first->wait_for(1).at(0);

  auto second = std::make_shared<HoldingProvider>();
  e->setAccount(second);
  EXPECT_EQ(e->nextEvent(50), std::nullopt);  // no event, no check
  // With the test's reference gone, the weak pointer shows whether the pending call still holds
  // the first provider.
  first.reset();
  // The call already made to the first provider is still its to finish.
  EXPECT_FALSE(first_weak.expired());
  request->complete("from first");
  EXPECT_EQ(await(pending), "from first");
  // The engine may let go slightly after the answer reaches the test, so this polls for up to 500
  // × 10 ms, or 5 s.
  for (int i = 0; i < 500 && !first_weak.expired(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(first_weak.expired());

  auto answer = ask();
  second->wait_for(1).at(0)->complete("from second");
  EXPECT_EQ(await(answer), "from second");
  // One request, not two: the one pending during the switch was not asked again of the new
  // provider.
  EXPECT_EQ(second->count(), 1u);

  // With no call in flight, a replaced provider goes at once.
  auto third = std::make_shared<HoldingProvider>();
  std::weak_ptr<HoldingProvider> third_weak = third;
  // Moved in, so the test keeps no reference and the replacement on the next line can free it. The
  // check after that needs no polling.
  e->setAccount(std::move(third));
  e->setAccount(std::make_shared<HoldingProvider>());
  EXPECT_TRUE(third_weak.expired());
}

TEST_F(AccountProviderTest, TheBucketComesFromTheDeviceOrTheInstallation) {
  const std::string id = installation_id();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(e->rolloutBucket(), zembrot::rollout_bucket(id));  // signed out

  struct Case {
    const char* what;
    std::function<Token()> device;
    std::uint8_t expected;
  };
  // An empty device id still counts as an id and gets its own bucket, 88. Only a missing id or a
  // throwing provider falls back to the installation id.
  const Case cases[] = {
      {"empty device id", [] { return Token{""}; }, 88},
      {"device id abc", [] { return Token{"abc"}; }, 36},
      {"no device id", [] { return Token{}; }, zembrot::rollout_bucket(id)},
      {"throwing provider", []() -> Token { throw std::runtime_error("no"); },
       zembrot::rollout_bucket(id)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The script ignores token requests, since only `deviceId` matters here.
    e->setAccount(std::make_shared<ScriptedProvider>([](auto) {}, c.device));
    EXPECT_EQ(e->rolloutBucket(), c.expected);
  }
  // The installation id is the one "library.json" holds.
  auto saved = library::read_library(testing::read_text(dir.path() / "library.json"));
  ASSERT_TRUE(saved.has_value());
  // Ties the buckets above to the stored id, not to one that exists only in memory.
  EXPECT_EQ(saved->installationId, id);
}

}  // namespace
}  // namespace pello
