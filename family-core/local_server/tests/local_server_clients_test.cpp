// Automation clients: tokens in their fixed form and stored only as a hash that outside
// tools agree with, names and scopes checked before any store call, the 64-client limit
// under concurrent creation, what loading keeps, store failures, and authentication that
// refuses malformed tokens before doing any work.

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <thread>

#include "../../tests/support/run_command.h"
#include "clients/clients.h"
#include "server/shared.h"
#include "support/test_host.h"
#include "zembrot/base64url.h"
#include "zembrot/handshake.h"
#include "zembrot/random.h"
#include "zembrot/text.h"

namespace zembrot::local_server {
namespace {

using test_support::MemoryStore;
using test_support::TestServer;
using Kind = LocalServerError::Kind;

// Each refused name gets this one text, whatever was wrong with it, so the cases below show that a
// name was refused but not which check refused it.
const std::string kNameMessage = "the name must be 1 to 64 characters, without control characters";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A stored client whose token is `token` (hash computed here, as the store keeps it).
LocalStoredClient stored(std::string id, std::string token, std::int64_t created_at = 100) {
  // The hash comes from the server's own function, so tests built on this helper show only that
  // storing and looking up agree. The comparison with openssl below is what ties the hash to
  // SHA-256.
  TokenHash hash = clients::hash_token(token);
  return LocalStoredClient{.id = std::move(id),
                           .name = "Stored",
                           .scopes = {"read"},
                           .tokenHash = base64url::encode(std::span<const std::uint8_t>(hash)),
                           .createdAt = created_at};
}

// Fixes the clock for one test. The reset sits in the destructor because a failing ASSERT returns
// from the test at once, and later tests would otherwise run with the fixed time.
class ClockGuard {
 public:
  explicit ClockGuard(std::int64_t seconds) { set_test_clock(seconds); }
  ~ClockGuard() { set_test_clock(std::nullopt); }
};

TEST(Clients, TokensAndIdsHaveTheirFormAndOnlyTheHashIsStored) {
  TestServer t;
  auto created = t.server->createClient("Script", {"read"});
  ASSERT_TRUE(created) << created.error().message;
  // Unpadded base64url carries six bits a character, so 43 characters hold 32 bytes, and the 22 of
  // the id hold 16. The prefix is matched by shape alone here; the malformed-token test pins its
  // letters.
  EXPECT_TRUE(std::regex_match(created->token, std::regex("^[a-z]{4}_[A-Za-z0-9_-]{43}$"))) << created->token;
  EXPECT_TRUE(std::regex_match(created->id, std::regex("^lcl_[A-Za-z0-9_-]{22}$"))) << created->id;

  auto saved = t.store->clients();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].id, created->id);
  // The hash as an outside tool makes it from the token.
  std::string expected = test_support::run_command("printf %s '" + created->token +
                                                   "' | openssl dgst -sha256 -binary | basenc --base64url | tr -d '=\\n'");
  // A SHA-256 digest is 32 bytes, which base64url writes as 44 characters with one "=" that tr
  // removes, leaving 43. Checking the length first tells a missing tool apart from a wrong hash.
  ASSERT_EQ(expected.size(), 43u) << "openssl or basenc didn't answer";
  EXPECT_EQ(saved[0].tokenHash, expected);
  EXPECT_EQ(saved[0].name.find(created->token), std::string::npos);

  // The same name and scopes again are accepted: names needn't be unique, and each creation gets a
  // fresh token and id.
  auto second = t.server->createClient("Script", {"read"});
  ASSERT_TRUE(second);
  EXPECT_NE(second->token, created->token);
  EXPECT_NE(second->id, created->id);
}

TEST(Clients, NamesAndScopesAreCheckedBeforeAnyStoreCall) {
  struct Case {
    const char* why;
    std::string name;
    std::vector<std::string> scopes;
    std::string stored_name;                // when accepted
    std::vector<std::string> stored_scopes;  // when accepted
    // Also picks the branch in the loop: an empty text means the case must be accepted, and only
    // then are the two stored fields compared.
    std::string error;                       // when refused
  } cases[] = {
      {"scopes sorted, duplicates dropped", "Script", {"write", "read", "read"}, "Script", {"read", "write"}, ""},
      {"surrounding white space trimmed", "  Ada  ", {"read"}, "Ada", {"read"}, ""},
      {"Unicode white space trimmed too", "\u3000Ada\u00a0", {"read"}, "Ada", {"read"}, ""},
      {"64 accented letters", repeat("\u00e9", 64), {"read"}, repeat("\u00e9", 64), {"read"}, ""},
      {"a scope an action names", "Exporter", {"notes.export"}, "Exporter", {"notes.export"}, ""},
      {"65 characters", repeat("a", 65), {"read"}, "", {}, kNameMessage},
      {"only spaces", "    ", {"read"}, "", {}, kNameMessage},
      {"empty", "", {"read"}, "", {}, kNameMessage},
      {"byte FF", "Ad\xff", {"read"}, "", {}, kNameMessage},
      {"a tab inside", "A\tB", {"read"}, "", {}, kNameMessage},
      {"DEL", "A\x7f", {"read"}, "", {}, kNameMessage},
      {"a C1 control", "A\u0085B", {"read"}, "", {}, kNameMessage},
      {"no scope", "Script", {}, "", {}, "grant at least one scope"},
      {"an unknown scope", "Script", {"read", "x"}, "", {}, "unknown scope `x`"},
      {"the first unknown in sorted order", "Script", {"zz", "aa", "read"}, "", {}, "unknown scope `aa`"},
      {"a scope that isn't UTF-8, quoted lossily", "Script", {"r\xff"}, "", {}, "unknown scope `r\uFFFD`"},
      {"the name fails first", "", {}, "", {}, kNameMessage},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // A new server for each case, so that one stored client, or no save call, can only be the
    // result of this case.
    TestServer t;
    auto created = t.server->createClient(c.name, c.scopes);
    if (c.error.empty()) {
      ASSERT_TRUE(created) << created.error().message;
      // The caller and the store must both get the cleaned form: "  Ada  " becomes "Ada", and
      // write, read, read becomes read, write.
      EXPECT_EQ(created->name, c.stored_name);
      EXPECT_EQ(created->scopes, c.stored_scopes);
      ASSERT_EQ(t.store->clients().size(), 1u);
      EXPECT_EQ(t.store->clients()[0].name, c.stored_name);
      EXPECT_EQ(t.store->clients()[0].scopes, c.stored_scopes);
    } else {
      ASSERT_FALSE(created);
      // The message is compared too, which fixes the order of the checks. An empty name with no
      // scopes gets the name's message, and zz, aa, read is sorted first, so `aa` is the scope
      // reported.
      EXPECT_EQ(created.error(), LocalServerError::invalidClient(c.error));
      EXPECT_EQ(t.store->calls().save, 0) << "a refused creation never reaches the store";
      EXPECT_TRUE(t.server->listClients().empty());
    }
  }
}

TEST(Clients, LastUseIsListedOnlyAfterAnAuthentication) {
  // Declared before the server, so the clock is already fixed when the server starts and is
  // released only after the server is gone.
  ClockGuard clock(1'700'000'000);
  TestServer t;
  auto created = t.server->createClient("Script", {"read"});
  ASSERT_TRUE(created);
  auto listed = t.server->listClients();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].createdAt, 1'700'000'000);
  EXPECT_EQ(listed[0].lastUsedAt, std::nullopt);

  // The time of use is the caller's argument, not the clock: the clock still stands at the
  // creation time, yet the listing must show 42 seconds later.
  auto client = t.server->shared()->clients->authenticate(created->token, 1'700'000'042);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->id, created->id);
  EXPECT_EQ(t.server->listClients()[0].lastUsedAt, 1'700'000'042);
}

TEST(Clients, ListingIsOldestFirstAndStableWithinASecond) {
  auto store = std::make_shared<MemoryStore>();
  // Clients are put before the server is made because it loads them as it is built. The order put
  // is late, b, a and the order by id is a, b, late, so neither passes for the expected b, a,
  // late.
  store->put(stored("lcl_late", "zlat_late", 300));
  store->put(stored("lcl_b", "zlat_b", 100));
  store->put(stored("lcl_a", "zlat_a", 100));
  TestServer t(store);
  std::vector<std::string> ids;
  for (const auto& client : t.server->listClients()) ids.push_back(client.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"lcl_b", "lcl_a", "lcl_late"}));
}

TEST(Clients, ARandomSourceFailureIsInternalWithTheSystemsText) {
  TestServer t;
  // The source reports failure by returning an errno value, and leaves the buffer unfilled.
  set_test_random_source([](std::span<std::uint8_t>) { return EIO; });
  auto created = t.server->createClient("Script", {"read"});
  // Restored before the first ASSERT, which would return from the test on failure and leave the
  // failing source in place for later tests.
  set_test_random_source(nullptr);
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), LocalServerError::internal(os_error_text(EIO)));
  EXPECT_EQ(t.store->calls().save, 0);
  EXPECT_TRUE(t.server->listClients().empty());
}

TEST(Clients, ConcurrentCreationsStopAtSixtyFour) {
  TestServer t;
  std::atomic<int> succeeded = 0, too_many = 0, other = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      // 8 threads of 20 attempts make 160, well over the limit, so threads compete for the last
      // places.
      for (int j = 0; j < 20; ++j) {
        auto created = t.server->createClient("Script", {"read"});
        if (created) ++succeeded;
        else if (created.error().kind == Kind::TooManyClients) ++too_many;
        else ++other;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Exactly 64 means that checking the count and taking a place act as one step. If two threads
  // could both see 63 clients and go on, there would be 65.
  EXPECT_EQ(succeeded, 64);
  EXPECT_EQ(too_many, 160 - 64);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(t.server->listClients().size(), 64u);
  EXPECT_EQ(t.store->clients().size(), 64u);

  auto refused = t.server->createClient("Script", {"read"});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), LocalServerError::tooManyClients());
  ASSERT_TRUE(t.server->revokeClient(t.server->listClients()[10].id));
  EXPECT_TRUE(t.server->createClient("Script", {"read"})) << "a revocation frees a place";
}

TEST(Clients, LoadingKeepsEveryClientWithAUsableHash) {
  auto store = std::make_shared<MemoryStore>();
  for (int i = 0; i < 70; ++i) store->put(stored("lcl_" + std::to_string(i), "zlat_" + std::to_string(i)));
  // A good hash has 43 characters. The plus and slash cases keep that length, so only the alphabet
  // can rule them out, while 31 and 33 bytes are well-formed base64url of 42 and 44 characters
  // that decode to the wrong size.
  const std::string good = stored("x", "zlat_x").tokenHash;
  struct Bad {
    const char* why;
    std::string hash;
  } bad[] = {
      {"padded", good + "="},
      {"a plus sign", "+" + good.substr(1)},
      {"a slash", good.substr(0, 42) + "/"},
      {"31 bytes", base64url::encode(std::string(31, 'a'))},
      {"33 bytes", base64url::encode(std::string(33, 'a'))},
      {"empty", ""},
  };
  for (const auto& b : bad) {
    LocalStoredClient client = stored(std::string("lcl_bad_") + b.why, "zlat_bad");
    // Replaces the valid hash that the helper computed, so the hash is the only thing wrong with
    // the record.
    client.tokenHash = b.hash;
    store->put(client);
  }
  TestServer t(store);
  EXPECT_EQ(store->calls().load, 1);
  auto listed = t.server->listClients();
  // 76 records were put: 70 good ones, already more than the 64 that creation allows, and 6 bad
  // ones.
  ASSERT_EQ(listed.size(), 70u) << "no limit at load; the unusable hashes are skipped";
  for (const auto& client : listed) EXPECT_FALSE(client.id.starts_with("lcl_bad_")) << client.id;
  // The last of the 70, so clients beyond the 64th can authenticate as well as be listed.
  EXPECT_TRUE(t.server->shared()->clients->authenticate("zlat_69", 1));
  EXPECT_FALSE(t.server->shared()->clients->authenticate("zlat_bad", 1));
  // Over the limit, creations wait for revocations to bring the count under 64.
  EXPECT_EQ(t.server->createClient("Script", {"read"}).error(), LocalServerError::tooManyClients());
}

TEST(Clients, StoreFailuresLeaveEverythingAsItWas) {
  auto store = std::make_shared<MemoryStore>();
  store->put(stored("lcl_kept", "zlat_kept"));
  TestServer t(store);

  store->fail_save(MemoryStore::Failure::error, "disk full");
  auto created = t.server->createClient("Script", {"read"});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), LocalServerError::store("disk full"));
  // Still only the client loaded at the start: one whose save failed must not stay in memory,
  // where it would be listed and take up a place.
  EXPECT_EQ(t.server->listClients().size(), 1u);
  // A store may fail by throwing as well as by returning an error; both must reach the caller as
  // the same kind of error with the store's own text.
  store->fail_save(MemoryStore::Failure::throw_error, "thrown");
  EXPECT_EQ(t.server->createClient("Script", {"read"}).error(), LocalServerError::store("thrown"));
  EXPECT_EQ(t.server->listClients().size(), 1u);

  store->fail_delete(MemoryStore::Failure::error, "read-only");
  // The client may be dropped from memory only once the store has deleted it. Otherwise it would
  // seem revoked now and come back at the next load.
  EXPECT_EQ(t.server->revokeClient("lcl_kept").error(), LocalServerError::store("read-only"));
  EXPECT_TRUE(t.server->shared()->clients->authenticate("zlat_kept", 1)) << "the client still authenticates";

  store->fail_delete(MemoryStore::Failure::none);
  EXPECT_TRUE(t.server->revokeClient("lcl_kept"));
  EXPECT_TRUE(t.server->revokeClient("lcl_kept")) << "an unknown id is no error";
  // One entry for each revocation: the failed one, the one that worked and the repeat. The store
  // is asked even when the id is no longer known in memory.
  EXPECT_EQ(store->deleted_ids(), (std::vector<std::string>{"lcl_kept", "lcl_kept", "lcl_kept"}));
  EXPECT_FALSE(t.server->shared()->clients->authenticate("zlat_kept", 1));
  EXPECT_TRUE(t.server->listClients().empty());
}

TEST(Clients, MalformedTokensAreRefusedBeforeAnyHashing) {
  auto store = std::make_shared<MemoryStore>();
  const std::string token = "zlat_" + std::string(43, 'A');
  store->put(stored("lcl_first", token));
  store->put(stored("lcl_second", token));  // the same hash twice: the last one wins
  TestServer t(store);
  const Clients& clients = *t.server->shared()->clients;

  struct Case {
    const char* why;
    std::string token;
    // Whether the token gets past the cheap checks on length and prefix. The bounds are inclusive:
    // 5 + 251 = 256 bytes is hashed, 5 + 252 = 257 is not, and the bare 5-byte prefix is hashed
    // though it can't match.
    bool hashed;
    std::optional<std::string> client;
  } cases[] = {
      {"4 bytes", "zlat", false, std::nullopt},
      {"257 bytes", "zlat_" + std::string(252, 'A'), false, std::nullopt},
      {"another prefix", "abcd_" + std::string(43, 'A'), false, std::nullopt},
      {"the prefix in upper case", "ZLAT_" + std::string(43, 'A'), false, std::nullopt},
      {"empty", "", false, std::nullopt},
      {"5 bytes, the prefix alone", "zlat_", true, std::nullopt},
      {"256 bytes", "zlat_" + std::string(251, 'A'), true, std::nullopt},
      {"one character off", token.substr(0, 47) + "B", true, std::nullopt},
      {"the token", token, true, "lcl_second"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::uint64_t before = clients.hashes_made();
    auto client = clients.authenticate(c.token, 7);
    // The difference is taken, so earlier hashing doesn't count. It is one hash for each attempt,
    // not for each client: two clients are stored here and the count still rises by 1.
    EXPECT_EQ(clients.hashes_made() - before, c.hashed ? 1u : 0u);
    EXPECT_EQ(client ? std::optional<std::string>(client->id) : std::nullopt, c.client);
  }
  // The caller handed to handlers, and scope checks byte for byte.
  auto client = clients.authenticate(token, 7);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->caller().id, "lcl_second");
  EXPECT_EQ(client->caller().scopes, std::vector<std::string>{"read"});
  EXPECT_TRUE(client->has_scope("read"));
  // A prefix of a granted scope doesn't count as that scope, and neither does the same word in
  // another case.
  EXPECT_FALSE(client->has_scope("rea"));
  EXPECT_FALSE(client->has_scope("READ"));
}

}  // namespace
}  // namespace zembrot::local_server
