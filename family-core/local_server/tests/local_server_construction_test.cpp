// Making the server object: every configuration fault with its exact message, action
// faults before configuration faults, and the client store asked exactly once, last.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "server/shared.h"
#include "support/test_host.h"

namespace zembrot::local_server {
namespace {

using test_support::MemoryStore;
using test_support::valid_config;

// The first and third messages start with a space because each case puts the refused value in
// backticks before them: for the name A the full text is `A` isn't a valid server name, and so on.
// Changing the wording in the server means changing it here too, as the messages are compared
// whole.
const std::string kName = " isn't a valid server name (lowercase letters, digits and hyphens, up to 64)";
const std::string kEmpty = "the title and version can't be empty";
const std::string kOrigin = " isn't an origin (scheme://host[:port], lowercase, no path)";
const std::string kBody = "max_body_bytes must be between 1 KiB and 64 MiB";
const std::string kRate = "the rate limit needs a burst of at least 1 and a positive rate";
const std::string kTimeout = "timeouts must be positive";

// Keeps the store beside the result, so a test can still count the store's calls when creation
// failed and there is no server to ask.
struct Made {
  std::expected<std::shared_ptr<LocalServer>, LocalServerError> server;
  std::shared_ptr<MemoryStore> store;
};

// Builds a server from the given configuration with fresh helpers. The store is shared with the
// caller through Made, so its counters start at zero for each call and stay readable afterwards.
Made make(const LocalServerConfig& config, std::vector<LocalAction> actions = test_support::sample_actions()) {
  auto store = std::make_shared<MemoryStore>();
  auto server = LocalServer::create(config, std::move(actions), {}, std::make_shared<test_support::ScriptedHandler>(),
                                    store, std::make_shared<test_support::RecordingAudit>());
  return {std::move(server), store};
}

TEST(Construction, ConfigurationFaultsAndTheirMessages) {
  using Change = std::function<void(LocalServerConfig&)>;
  // One row is a single change to a valid configuration and the message it must lead to. The row's
  // own text goes into the trace, so a failure names the case.
  struct Case {
    std::string why;
    Change change;
    std::string error;  // empty: accepted
  };
  // These helpers return a lambda that holds its value by copy, because the change runs later, in
  // the loop, when the helper's parameter is long gone.
  auto name = [](std::string n) { return [n](LocalServerConfig& c) { c.name = n; }; };
  auto origins = [](std::vector<std::string> o) { return [o](LocalServerConfig& c) { c.allowedOrigins = o; }; };
  auto body = [](std::uint64_t b) { return [b](LocalServerConfig& c) { c.maxBodyBytes = b; }; };
  auto rate = [](double r) { return [r](LocalServerConfig& c) { c.rateLimitPerSecond = r; }; };
  auto timeout = [](std::uint64_t t) { return [t](LocalServerConfig& c) { c.handlerTimeoutMs = t; }; };
  // NaN compares false with every number, so a test such as rate <= 0 would let it through, and
  // infinity is positive. Both need their own cases beside 0 and -1.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"one letter", name("a"), ""},
      {"64 characters", name(std::string(62, 'a') + "-9"), ""},
      {"a trailing and a double hyphen", name("a--b-"), ""},
      {"empty name", name(""), "``" + kName},
      {"65 characters", name(std::string(65, 'a')), "`" + std::string(65, 'a') + "`" + kName},
      {"upper case", name("A"), "`A`" + kName},
      {"leading hyphen", name("-a"), "`-a`" + kName},
      {"underscore", name("a_b"), "`a_b`" + kName},
      {"accented", name("\u00e9"), "`\u00e9`" + kName},
      {"title of spaces", [](auto& c) { c.title = "   "; }, kEmpty},
      {"version of Unicode spaces", [](auto& c) { c.version = "\u2003\u00a0"; }, kEmpty},
      {"title with spaces around it", [](auto& c) { c.title = " Notes "; }, ""},
      {"loopback origin with a port", origins({"http://127.0.0.1:5173"}), ""},
      {"extension origin", origins({"chrome-extension://abcdefghijklmnop"}), ""},
      {"upper-case scheme", origins({"http://ok", "HTTP://x", "http://x/"}), "`HTTP://x`" + kOrigin},
      {"a path", origins({"http://x/"}), "`http://x/`" + kOrigin},
      {"a digit in the scheme", origins({"h2://x"}), "`h2://x`" + kOrigin},
      {"no scheme", origins({"://x"}), "`://x`" + kOrigin},
      {"no host", origins({"http://"}), "`http://`" + kOrigin},
      {"a user", origins({"http://a@b"}), "`http://a@b`" + kOrigin},
      {"no separator", origins({"x"}), "`x`" + kOrigin},
      {"upper-case host", origins({"http://Example.com"}), "`http://Example.com`" + kOrigin},
      {"a query", origins({"http://x?y"}), "`http://x?y`" + kOrigin},
      {"body 1024", body(1024), ""},
      {"body 64 MiB", body(67108864), ""},
      {"body 1023", body(1023), kBody},
      {"body 64 MiB + 1", body(67108865), kBody},
      {"burst 0", [](auto& c) { c.rateLimitBurst = 0; }, kRate},
      {"rate 0", rate(0), kRate},
      {"rate -1", rate(-1), kRate},
      {"rate NaN", rate(nan), kRate},
      {"rate infinity", rate(inf), kRate},
      {"rate 0.001", rate(0.001), ""},
      {"a subnormal rate", rate(4.9e-324), ""},
      {"timeout 0", timeout(0), kTimeout},
      {"timeout 1 ms", timeout(1), ""},
      {"the longest timeout", timeout(std::numeric_limits<std::uint64_t>::max()), ""},
      {"the name is checked first", [](auto& c) { c.name = "X"; c.maxBodyBytes = 0; }, "`X`" + kName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Each case starts again from a valid configuration, so a fault can't carry over from the row
    // before and the change under test is the sole cause of the result.
    LocalServerConfig config = valid_config();
    c.change(config);
    Made made = make(config);
    if (c.error.empty()) {
      ASSERT_TRUE(made.server) << made.server.error().message;
      // Creation loads the client store itself, and does it once; a second load would show here as
      // 2.
      EXPECT_EQ(made.store->calls().load, 1);
    } else {
      ASSERT_FALSE(made.server);
      // The whole error is compared, kind and text, not just the fact that creation failed.
      EXPECT_EQ(made.server.error(), LocalServerError::invalidConfiguration(c.error));
      EXPECT_EQ(made.store->calls(), MemoryStore::Calls{}) << "the store is asked only once everything is valid";
    }
  }
}

// Values must reach the shared state unchanged: the title keeps its outer spaces, though the check
// for an empty title refuses one made of spaces alone.
TEST(Construction, TheConfigurationIsKeptAsGiven) {
  LocalServerConfig config = valid_config();
  config.title = " Notes ";
  config.instructions = "Use add_item to add.";
  // Deliberately not in alphabetical order, so a sorted copy would fail the comparison below.
  config.allowedOrigins = {"http://b", "http://a"};
  config.handlerTimeoutMs = 2500;
  Made made = make(config);
  ASSERT_TRUE(made.server);
  // A reference into state owned by the server; made must stay in scope while it is read.
  const ServerConfig& kept = (*made.server)->shared()->config;
  EXPECT_EQ(kept.title, " Notes ");
  EXPECT_EQ(kept.instructions, "Use add_item to add.");
  EXPECT_EQ(kept.allowed_origins, (std::vector<std::string>{"http://b", "http://a"}));
  EXPECT_EQ(kept.handler_timeout, std::chrono::milliseconds(2500));
  // This test sets none of the next three values; they pin the timeouts and the connection limit a
  // server gets without being told.
  EXPECT_EQ(kept.header_read_timeout, std::chrono::seconds(10));
  EXPECT_EQ(kept.body_read_timeout, std::chrono::seconds(10));
  EXPECT_EQ(kept.max_connections, 32u);
  // Known scopes are a set, so they compare in sorted order whatever order they were declared in.
  // No session exists before the server has been started.
  EXPECT_EQ((*made.server)->shared()->known_scopes, (std::set<std::string>{"notes.export", "read", "write"}));
  EXPECT_EQ((*made.server)->shared()->sessions.size(), 0u);
}

TEST(Construction, ActionFaultsComeBeforeConfigurationFaults) {
  LocalServerConfig config = valid_config();
  // A second fault on purpose: the space and capitals make the name invalid, yet the schema's
  // error must win.
  config.name = "Bad Name";
  auto actions = test_support::sample_actions();
  actions[1].inputSchemaJson = "{";
  Made made = make(config, actions);
  ASSERT_FALSE(made.server);
  EXPECT_EQ(made.server.error().kind, LocalServerError::Kind::InvalidConfiguration);
  // The text after the colon isn't pinned; it is printed on failure instead.
  EXPECT_TRUE(made.server.error().message.starts_with("action `list_items`: the input schema isn't valid JSON: "))
      << made.server.error().message;
  EXPECT_EQ(made.store->calls().load, 0);
}

TEST(Construction, TheStoreIsAskedOnceAndItsFailureIsReported) {
  // A store can fail by returning an error or by throwing. Both must end as the same store error,
  // with no exception leaving create.
  for (auto failure : {MemoryStore::Failure::error, MemoryStore::Failure::throw_error}) {
    auto store = std::make_shared<MemoryStore>();
    // Set before create, because the load happens inside it.
    store->fail_load(failure, "keychain locked");
    auto server = LocalServer::create(valid_config(), test_support::sample_actions(), {},
                                      std::make_shared<test_support::ScriptedHandler>(), store,
                                      std::make_shared<test_support::RecordingAudit>());
    ASSERT_FALSE(server);
    EXPECT_EQ(server.error(), LocalServerError::store("keychain locked"));
    // One call even on failure: the load isn't tried again.
    EXPECT_EQ(store->calls().load, 1);
  }
}

TEST(Construction, ArgumentsThatCantBeTakenAreRefusedFirst) {
  auto handler = std::make_shared<test_support::ScriptedHandler>();
  auto store = std::make_shared<MemoryStore>();
  auto audit = std::make_shared<test_support::RecordingAudit>();
  auto actions = test_support::sample_actions();
  // One argument at a time is null while the others are good, so each message can be tied to its
  // argument.
  EXPECT_EQ(LocalServer::create(valid_config(), actions, {}, nullptr, store, audit).error(),
            LocalServerError::internal("the argument `handler` is missing"));
  EXPECT_EQ(LocalServer::create(valid_config(), actions, {}, handler, nullptr, audit).error(),
            LocalServerError::internal("the argument `store` is missing"));
  EXPECT_EQ(LocalServer::create(valid_config(), actions, {}, handler, store, nullptr).error(),
            LocalServerError::internal("the argument `audit` is missing"));
  LocalServerConfig config = valid_config();
  // The byte 0xff never occurs in UTF-8. The fault is reported as an internal error naming the
  // argument, not as an invalid configuration.
  config.title = "Notes \xff";
  EXPECT_EQ(LocalServer::create(config, actions, {}, handler, store, audit).error(),
            LocalServerError::internal("the argument `config.title` isn't valid UTF-8"));
  // The same store was passed to the other attempts, so untouched counters show that it was never
  // asked in those either.
  EXPECT_EQ(store->calls(), MemoryStore::Calls{});
}

}  // namespace
}  // namespace zembrot::local_server
