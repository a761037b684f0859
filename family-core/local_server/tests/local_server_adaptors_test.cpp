// The host's callback objects behind the core's interfaces: every outcome of a host call
// becomes a core result, the host learns exactly once that the core is done with a call,
// and answers that come too late are dropped, even after the runtime is gone.

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <random>

#include "ffi/adaptors.h"
#include "ffi/host_call.h"
#include "support/test_host.h"
#include "zembrot/json_reader.h"

namespace zembrot::ffi::local_server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using core::ActionError;
using test_support::Script;
using Kind = ActionError::Kind;

// Throws the parser's message on bad text, so a slip in a test's own literal fails that test at
// once instead of passing on a value nobody wrote.
nlohmann::json value(std::string_view text) {
  auto parsed = zembrot::json::parse_value(text);
  if (!parsed) throw std::runtime_error(parsed.error().message);
  return *parsed;
}

// Calls made through the fixture carry this same caller, which lets a test compare what reached
// the host with fixed values.
core::Caller caller() { return {"lcl_1", "Script", {"read", "write"}}; }

// g++ 12 destroys a braced aggregate temporary twice when it is written inside a co_await
// expression, so coroutines below take their call from a named variable.
core::ActionCall add_item() { return {"add_item", nlohmann::json::object(), caller()}; }

// Each test gets a fresh host, handler and io_context. A test scripts the host first and then
// makes the call; nothing runs until the io_context is driven, so host and core only meet inside
// call(), read() or an explicit run or poll.
class Adaptors : public ::testing::Test {
 protected:
  // Runs one callAction to its end.
  core::ActionResult call(nlohmann::json input = nlohmann::json::object()) {
    // The optional tells "never completed" apart from "completed with an error", since an
    // ActionResult can itself hold an error.
    std::optional<core::ActionResult> result;
    asio::co_spawn(io, handler.call_action({"add_item", std::move(input), caller()}),
                   [&](std::exception_ptr e, core::ActionResult r) {
                     // Thrown from the completion handler, the exception leaves io.run() and fails
                     // the test. The core should report host failures as results, so an exception
                     // here must not pass for one.
                     if (e) std::rethrow_exception(e);
                     result = std::move(r);
                   });
    // run() leaves the context stopped once it is out of work. Tests make several calls on one
    // context, and without restart() the second run() would return at once with no result.
    io.restart();
    // run() blocks until no work is left. While a host answers from another thread, the waiting
    // call has to count as work, or run() would return early and the check below would throw.
    io.run();
    if (!result) throw std::runtime_error("the call never finished");
    return std::move(*result);
  }

  // The counterpart of call() for resources, with a fixed URI. It drives the context the same way
  // and reports a missing completion by throwing.
  core::ReadResult read() {
    std::optional<core::ReadResult> result;
    asio::co_spawn(io, handler.read_resource({"notes:today", caller()}), [&](std::exception_ptr e, core::ReadResult r) {
      if (e) std::rethrow_exception(e);
      result = std::move(r);
    });
    io.restart();
    io.run();
    if (!result) throw std::runtime_error("the read never finished");
    return std::move(*result);
  }

  // Sets a script that names nothing but the answer, so its mode and other fields take their
  // defaults, then makes one call with an empty object as input.
  core::ActionResult call_answering(Script::Answer answer) {
    host->script({.answer = std::move(answer)});
    return call();
  }

  std::shared_ptr<test_support::ScriptedHandler> host = std::make_shared<test_support::ScriptedHandler>();
  ForeignHandler handler{host};
  // Declared last and so destroyed first: coroutines still suspended in the context are torn down
  // while the handler and the host are alive to hear of it.
  asio::io_context io;
};

TEST_F(Adaptors, TheHostSeesCompactSortedInputAndTheCaller) {
  auto result = call(value(R"({"b":1,  "a":{"d":[1, 2.5],"c":"\u00e9"}})"));
  ASSERT_TRUE(result);
  auto calls = host->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "add_item");
  EXPECT_EQ(calls[0].input_json, R"({"a":{"c":"é","d":[1,2.5]},"b":1})");
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(calls[0].caller, (LocalCaller{"lcl_1", "Script", {"read", "write"}}));
}

// A result may be a bare number, null or string, not just an object. Empty text, an unfinished
// value, a second value, a repeated key, broken UTF-8 and a number beyond double's range are
// refused. Nesting passes at 127 levels and fails at 128.
TEST_F(Adaptors, AResultIsAnyOneJsonValue) {
  struct Case {
    std::string text;
    std::optional<std::string> value;  // compact form, or none for invalid JSON
  } cases[] = {
      {"42", "42"},           {"null", "null"},     {"\"s\"", "\"s\""},  {" [1, {\"b\":0,\"a\":0}] \n", "[1,{\"a\":0,\"b\":0}]"},
      {"", std::nullopt},     {"{", std::nullopt},  {"{} 1", std::nullopt}, {R"({"a":1,"a":2})", std::nullopt},
      {"\"\xff\"", std::nullopt}, {"1e400", std::nullopt},
      // Results are held to the nesting cap of request bodies: a deep one would overflow
      // the stack of the worker that writes or frees it.
      {std::string(127, '[') + std::string(127, ']'), std::string(127, '[') + std::string(127, ']')},
      {std::string(128, '[') + std::string(128, ']'), std::nullopt},
      {std::string(40000, '[') + std::string(40000, ']'), std::nullopt},
      {"[" + std::string(40000, '{'), std::nullopt},
  };
  for (const auto& c : cases) {
    // Cut to 40 characters because the longest case is 80,000 brackets, which would flood a
    // failure report.
    SCOPED_TRACE(c.text.substr(0, 40));
    auto result = call_answering(c.text);
    if (c.value) {
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(result->dump(), *c.value);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind, Kind::internal);
      // Checks the fixed start alone, as the rest is the parser's own text and differs from case
      // to case.
      EXPECT_TRUE(result.error().message.starts_with("the handler returned invalid JSON: ")) << result.error().message;
    }
  }
}

TEST_F(Adaptors, DeclaredErrorsKeepTheirKindAndMessage) {
  // Kind and message cross one to one, internal ones included. The last case is the exception: a
  // message that isn't UTF-8 loses both, so failed("bad \xff") arrives as internal with a fixed
  // text in place of the host's bytes.
  struct Case {
    LocalActionError given;
    ActionError expected;
  } cases[] = {
      {LocalActionError::invalidInput("title is empty"), {Kind::invalid_input, "title is empty"}},
      {LocalActionError::notFound("no list 7"), {Kind::not_found, "no list 7"}},
      {LocalActionError::failed("disk full"), {Kind::failed, "disk full"}},
      {LocalActionError::internal("secret path /x"), {Kind::internal, "secret path /x"}},
      {LocalActionError::failed("bad \xff"), {Kind::internal, "the handler's error message isn't valid UTF-8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.message);
    auto result = call_answering(c.given);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.expected);
  }
}

TEST_F(Adaptors, ThrowingHostsGiveInternal) {
  // An exception with a message passes that message on. A thrown int has none, so the next case
  // expects the fixed unknown_host_failure text.
  host->script({.mode = Script::Mode::throw_error});
  EXPECT_EQ(call().error(), (ActionError{Kind::internal, "handler exploded"}));
  host->script({.mode = Script::Mode::throw_int});
  EXPECT_EQ(call().error(), (ActionError{Kind::internal, unknown_host_failure}));
  // Answering first doesn't make the throw a success.
  host->script({.mode = Script::Mode::answer_then_throw, .answer = std::string("1")});
  EXPECT_EQ(call().error(), (ActionError{Kind::internal, "handler exploded after answering"}));
  // Letting go of the call counts as an outcome too. Without it the caller would wait for an
  // answer that can no longer come.
  host->script({.mode = Script::Mode::drop});
  EXPECT_EQ(call().error(), (ActionError{Kind::internal, "the handler released the call without answering"}));
}

TEST_F(Adaptors, ResourceContentsCrossUnchangedWhenTheyAreText) {
  // Covers text, empty data and data with a zero and a 0xff byte. Data isn't held to UTF-8, empty
  // data stays an empty byte vector, and a missing MIME type stays missing.
  std::vector<LocalResourceContent> contents{
      {"notes:today", "text/plain", LocalResourceBody::fromText("milk\n")},
      {"notes:today#raw", std::nullopt, LocalResourceBody::fromData({})},
      {"notes:today#png", "image/png", LocalResourceBody::fromData({0x89, 0x50, 0x00, 0xff})},
  };
  host->script({.answer = contents});
  auto result = read();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(*result, (std::vector<core::ResourceContent>{
                         {"notes:today", "text/plain", std::string("milk\n")},
                         {"notes:today#raw", std::nullopt, std::vector<std::uint8_t>{}},
                         {"notes:today#png", "image/png", std::vector<std::uint8_t>{0x89, 0x50, 0x00, 0xff}},
                     }));
  EXPECT_EQ(host->calls().back().name, "notes:today");

  // An empty list is a success with no contents. Comparing the whole ReadResult, not just its
  // value, keeps it distinct from an error.
  host->script({.answer = std::vector<LocalResourceContent>{}});
  EXPECT_EQ(read(), core::ReadResult(std::vector<core::ResourceContent>{}));

  // One bad field per case, the other fields being valid: \xc3 starts a two-byte character that
  // never ends, while \xff and \xfe can't occur in UTF-8 at all.
  struct Case {
    const char* name;
    LocalResourceContent content;
  } undecodable[] = {
      {"text", {"notes:x", std::nullopt, LocalResourceBody::fromText("\xc3")}},
      {"URI", {"notes:\xff", std::nullopt, LocalResourceBody::fromText("ok")}},
      {"MIME type", {"notes:x", "text/\xfe", LocalResourceBody::fromText("ok")}},
  };
  for (const auto& c : undecodable) {
    SCOPED_TRACE(c.name);
    // The valid content comes first, so the check has to go beyond the first item, and one bad
    // item must refuse the whole read rather than be left out.
    host->script({.answer = std::vector<LocalResourceContent>{contents[0], c.content}});
    auto refused = read();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, Kind::internal);
  }
  host->script({.mode = Script::Mode::throw_error});
  EXPECT_EQ(read().error(), (ActionError{Kind::internal, "handler exploded"}));
}

// However the host ends a call, it hears "done" once, and an answer after that is dropped.
TEST_F(Adaptors, TheHostHearsDoneOnceAndLateAnswersAreDropped) {
  // In the cases with a second answer the first one wins, whichever kind it is and whichever
  // thread it comes from: failing with "gone" and then succeeding with 2 stays "gone".
  struct Case {
    const char* name;
    Script script;
    std::string result;  // the value's compact JSON, or the internal message
  } cases[] = {
      {"succeed", {.answer = std::string("1")}, "1"},
      {"fail", {.answer = LocalActionError::failed("nope")}, "nope"},
      {"throw", {.mode = Script::Mode::throw_error}, "handler exploded"},
      {"complete twice", {.answer = std::string("1"), .second = std::string("2")}, "1"},
      {"fail then succeed", {.answer = LocalActionError::notFound("gone"), .second = std::string("2")}, "gone"},
      {"on another thread", {.mode = Script::Mode::other_thread, .answer = std::string("3"), .delay = 20ms}, "3"},
      {"twice on another thread",
       {.mode = Script::Mode::other_thread, .answer = std::string("4"), .second = std::string("5"), .delay = 5ms},
       "4"},
      {"inside the call", {.mode = Script::Mode::inside_call, .answer = std::string("\"in\"")}, "\"in\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The host collects ends over all the cases, so each case counts from where the one before
    // stopped.
    auto before = host->ends().size();
    host->script(c.script);
    auto result = call();
    // call() returns on the first answer, while a host thread may still be giving the second.
    // Joining first means the count below covers that one too.
    host->join();
    EXPECT_EQ(result ? result->dump() : result.error().message, c.result);
    // One more answer after the core is done; it must not bring a second end.
    host->answer_kept(std::string("99"));
    auto ends = host->ends();
    ASSERT_EQ(ends.size(), before + 1);
    // finished covers failures and throws as well as values. cancelled is for calls the core gave
    // up on.
    EXPECT_EQ(ends.back(), LocalCallEnd::finished);
  }
}

TEST_F(Adaptors, AbandonedCallsAreCancelledOnceAndTheirAnswerDropped) {
  host->script({.mode = Script::Mode::never});
  asio::cancellation_signal signal;
  std::optional<core::ActionResult> result;
  // Binding the slot to the completion handler carries signal.emit() to whatever the coroutine is
  // waiting on, here the host's answer.
  asio::co_spawn(io, handler.call_action(add_item()),
                 asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, core::ActionResult r) {
                   if (e) std::rethrow_exception(e);
                   result = std::move(r);
                 }));
  // poll() runs what is ready and returns. run() would block here, since the host never answers.
  io.poll();
  ASSERT_FALSE(result) << "the host hasn't answered";
  ASSERT_EQ(host->kept(), 1u);
  EXPECT_TRUE(host->ends().empty());

  // A coroutine started by co_spawn reacts to terminal cancellation by default, not to the weaker
  // types. The call then completes, which is what lets run() return.
  signal.emit(asio::cancellation_type::terminal);
  io.run();
  ASSERT_TRUE(result);
  // The abandoned caller still gets a result, an internal error, and not an exception.
  EXPECT_EQ(result->error().kind, Kind::internal);
  EXPECT_EQ(host->ends(), std::vector<LocalCallEnd>{LocalCallEnd::cancelled});

  host->answer_kept(std::string("1"));
  EXPECT_EQ(host->ends(), std::vector<LocalCallEnd>{LocalCallEnd::cancelled});
}

TEST_F(Adaptors, ADeadlineRaceAbandonsTheCall) {
  using namespace boost::asio::experimental::awaitable_operators;
  // With a host that never answers, the deadline is the one side that can win, so the outcome
  // doesn't depend on timing.
  host->script({.mode = Script::Mode::never});
  bool timed_out = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer deadline(io, 20ms);
        core::ActionCall call = add_item();
        // The || operator cancels the loser and waits for it to end before it resumes. The host
        // has therefore heard "cancelled" by the next line, and a call that ignored cancellation
        // would hang the test.
        auto first = co_await (deadline.async_wait(asio::use_awaitable) || handler.call_action(std::move(call)));
        // Index 0 is the left operand, the timer.
        timed_out = first.index() == 0;
      },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  EXPECT_TRUE(timed_out);
  EXPECT_EQ(host->ends(), std::vector<LocalCallEnd>{LocalCallEnd::cancelled});
}

// The completion holds no reference to the runtime: a host that answers after the runtime
// was destroyed changes nothing, and the host was told the call is over.
TEST(AdaptorsWithoutRuntime, AnswersAfterTheRuntimeIsGoneAreDropped) {
  // The host and the handler live outside the inner scope, so they outlast the io_context and can
  // be asked afterwards.
  auto host = std::make_shared<test_support::ScriptedHandler>();
  host->script({.mode = Script::Mode::never});
  ForeignHandler handler{host};
  bool finished = false;
  {
    asio::io_context io;
    asio::co_spawn(io, handler.call_action(add_item()),
                   [&](std::exception_ptr, core::ActionResult) { finished = true; });
    asio::co_spawn(io, handler.read_resource({"notes:x", caller()}), [&](std::exception_ptr, core::ReadResult) {});
    // Starts both calls up to their wait for the host, so an action and a read are pending when
    // the context goes away.
    io.poll();
    ASSERT_EQ(host->kept(), 2u);
  }
  // Destroying the context destroys the suspended coroutines without running their completion
  // handlers, so no result is delivered. The host must still hear an end for each of the two
  // calls.
  EXPECT_FALSE(finished);
  EXPECT_EQ(host->ends(), (std::vector<LocalCallEnd>{LocalCallEnd::cancelled, LocalCallEnd::cancelled}));
  // Uses the completions of both calls when their context no longer exists. Neither answer may
  // reach it or add an end.
  host->answer_kept(std::string("1"));
  EXPECT_EQ(host->ends().size(), 2u);
}

// Answers from host threads racing deadlines on a two-thread runtime: each call still ends
// exactly once.
TEST(AdaptorsUnderLoad, EveryCallEndsOnceWhateverWins) {
  auto host = std::make_shared<test_support::ScriptedHandler>();
  ForeignHandler handler{host};
  asio::io_context io;
  // A fixed seed gives the same list of deadlines in each run, though the thread timing still
  // varies.
  std::mt19937 random(7);
  constexpr int kCalls = 200;
  std::atomic<int> answered = 0, timed_out = 0;
  host->script({.mode = Script::Mode::other_thread, .answer = std::string("1"), .delay = 3ms});
  for (int i = 0; i < kCalls; ++i) {
    // Deadlines run from 0 to 5999 microseconds around the host's 3 ms delay, so either side can
    // win.
    auto deadline_after = std::chrono::microseconds(random() % 6000);
    // Two threads run the context. The strand keeps the timer's and the call's side of one race
    // from running at the same time, while different calls may still overlap.
    auto strand = asio::make_strand(io);
    // deadline_after is local to the loop body and gone by the time the coroutine runs, so it is
    // copied. What is captured by reference outlives both run() calls.
    asio::co_spawn(
        strand,
        [&, deadline_after]() -> asio::awaitable<void> {
          using namespace boost::asio::experimental::awaitable_operators;
          asio::steady_timer deadline(co_await asio::this_coro::executor, deadline_after);
          core::ActionCall call = add_item();
          auto first = co_await (deadline.async_wait(asio::use_awaitable) || handler.call_action(std::move(call)));
          // The conditional picks one of the two atomics and increments that one; they are atomic
          // because coroutines on both threads count.
          ++(first.index() == 0 ? timed_out : answered);
        },
        [](std::exception_ptr e) {
          if (e) std::rethrow_exception(e);
        });
  }
  std::thread second([&] { io.run(); });
  io.run();
  second.join();
  // Host threads may still be answering calls that timed out, so they are joined before the ends
  // are counted.
  host->join();
  EXPECT_EQ(answered + timed_out, kCalls);
  auto ends = host->ends();
  EXPECT_EQ(ends.size(), static_cast<std::size_t>(kCalls));
  // A call the caller saw answered was never cancelled. A deadline can still win against an
  // answer already on its way, so a timed-out call may have finished on the host's side.
  EXPECT_LE(std::count(ends.begin(), ends.end(), LocalCallEnd::cancelled), timed_out.load());
  // For example, with 120 answered and 80 timed out, of which 5 had finished on the host's side,
  // the host heard 75 cancelled (at most 80) and 125 finished (at least 120).
  EXPECT_GE(std::count(ends.begin(), ends.end(), LocalCallEnd::finished), answered.load());
}

TEST(ForeignStore, OutcomesBecomeRecordsOrMessages) {
  auto store = std::make_shared<test_support::MemoryStore>();
  ForeignStore adaptor{store};
  LocalStoredClient stored{"lcl_a", "Script", {"read"}, "hash", 1700000000};
  // Put straight into the store, not through the adaptor, so load() is tested apart from save().
  store->put(stored);
  auto loaded = adaptor.load();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, (std::vector<core::ClientRecord>{{"lcl_a", "Script", {"read"}, "hash", 1700000000}}));

  core::ClientRecord record{"lcl_b", "Other", {"read", "write"}, "hash2", 5};
  ASSERT_TRUE(adaptor.save(record));
  EXPECT_EQ(store->clients().back(), (LocalStoredClient{"lcl_b", "Other", {"read", "write"}, "hash2", 5}));
  ASSERT_TRUE(adaptor.delete_("lcl_a"));
  EXPECT_EQ(store->clients().size(), 1u);

  using Failure = test_support::MemoryStore::Failure;
  // A returned error and a thrown one give the same message, so the core can't tell them apart. A
  // thrown int again gets the fixed text. Load, save and delete must agree on all three.
  struct Case {
    Failure failure;
    std::string message;
  } failures[] = {{Failure::error, "disk on fire"},
                  {Failure::throw_error, "disk on fire"},
                  {Failure::throw_int, unknown_host_failure}};
  for (const auto& c : failures) {
    SCOPED_TRACE(c.message);
    store->fail_load(c.failure);
    store->fail_save(c.failure);
    store->fail_delete(c.failure);
    EXPECT_EQ(adaptor.load().error(), c.message);
    EXPECT_EQ(adaptor.save(record).error(), c.message);
    EXPECT_EQ(adaptor.delete_("lcl_b").error(), c.message);
  }
}

TEST(ForeignStore, StoredClientsMustBeText) {
  auto store = std::make_shared<test_support::MemoryStore>();
  ForeignStore adaptor{store};
  store->put({"lcl_a", "Script", {"read"}, "hash", 1});
  // One bad record fails the whole load, although the first record is valid. The message names the
  // field at fault.
  store->put({"lcl_b", "Bad \xff", {"read"}, "hash", 2});
  auto loaded = adaptor.load();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error(), "the client store returned a client whose name isn't valid UTF-8");
}

TEST(ForeignAudit, SurfaceBecomesTextAndAThrowingSinkIsIgnored) {
  auto sink = std::make_shared<test_support::RecordingAudit>();
  ForeignAudit adaptor{sink};
  core::AuditEvent event{.time = 1700000000,
                         .client_id = "lcl_a",
                         .surface = core::Surface::mcp,
                         .operation = "tools/call",
                         .action = "add_item",
                         .outcome = "ok",
                         .status = 200,
                         .duration_ms = 12};
  adaptor.record(event);
  // The same event goes in again with two changes. A missing client id has to stay missing and not
  // become an empty string.
  event.surface = core::Surface::rest;
  event.client_id.reset();
  adaptor.record(event);
  auto events = sink->events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (LocalAuditEvent{1700000000, "lcl_a", "mcp", "tools/call", "add_item", "ok", 200, 12}));
  EXPECT_EQ(events[1].surface, "rest");
  EXPECT_EQ(events[1].clientId, std::nullopt);
  // record() has no result to carry a failure, so an exception from the sink has to stop in the
  // adaptor and not reach the call being audited.
  sink->throw_on_record(true);
  EXPECT_NO_THROW(adaptor.record(event));
}

}  // namespace
}  // namespace zembrot::ffi::local_server
