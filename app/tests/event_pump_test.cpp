// The event pump over the fake engine: it sleeps in the engine until something comes or it
// stops, hands events over in the engine's order, and holds progress back so each product's
// latest numbers go out at most once per interval; and the hand-over to the main thread,
// which merges progress the main thread hasn't taken yet.

#include <QTest>
#include <mutex>
#include <vector>

#include "TestSuites.h"
#include "EventOutbox.h"
#include "EventPump.h"
#include "FakeEngine.h"

namespace {

using namespace std::chrono_literals;
namespace ev = pello::event;
using Events = std::vector<pello::PelloEvent>;

ev::progress progressEvent(const char* id, std::uint64_t received) { return {id, received, 100}; }

// "a:3" for progress, the kind and product of the others this suite uses.
QString describeEvents(const pello::PelloEvent& event) {
  return std::visit(
      []<class E>(const E& e) -> QString {
        if constexpr (std::is_same_v<E, ev::progress>)
          return QString::fromStdString(e.productId) + ":" + QString::number(e.received);
        else if constexpr (std::is_same_v<E, ev::changed>)
          return "changed";
        else if constexpr (std::is_same_v<E, ev::installed>)
          return "installed " + QString::fromStdString(e.productId);
        else if constexpr (std::is_same_v<E, ev::failed>)
          return "failed " + QString::fromStdString(e.productId);
        else
          return "other";
      },
      event);
}

QStringList describeEvents(const std::vector<Events>& batches) {
  QStringList lines;
  for (const auto& batch : batches) {
    QStringList line;
    for (const auto& event : batch) line << describeEvents(event);
    lines << line.join(", ");
  }
  return lines;
}

// What the pump delivered, batch by batch, from its own thread.
struct DeliveredBatches {
  std::mutex lock;
  std::vector<Events> batches;

  EventPump::Deliver deliver() {
    return [this](Events batch) {
      std::lock_guard guard(lock);
      batches.push_back(std::move(batch));
    };
  }
  std::vector<Events> taken() {
    std::lock_guard guard(lock);
    return batches;
  }
};

}  // namespace

class EventPumpTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // With an interval of an hour, only the first progress and the events let progress out.
  void progressIsHeldBackAndEventsKeepTheirOrder() {
    struct Row {
      const char* name;
      Events pushed;
      QStringList expected;
    };
    const std::vector<Row> rows{
        {"the first progress goes out at once; the rest, latest per product, before the event",
         {progressEvent("a", 1), progressEvent("a", 2), progressEvent("b", 1), progressEvent("a", 3),
          ev::installed{"a", "1"}},
         {"a:1", "a:3, b:1, installed a"}},
        {"events without progress go one by one",
         {ev::changed{}, ev::installed{"a", "1"}, ev::failed{"b", "install", "x", false}},
         {"changed", "installed a", "failed b"}},
        {"progress after an event waits for the next event",
         {progressEvent("a", 1), ev::changed{}, progressEvent("a", 2), progressEvent("a", 3),
          ev::failed{"a", "install", "x", false}},
         {"a:1", "changed", "a:3, failed a"}},
    };
    for (const Row& row : rows) {
      auto engine = std::make_shared<FakeEngine>();
      for (const auto& event : row.pushed) engine->push(event);
      DeliveredBatches received;
      EventPump pump(engine, std::chrono::hours(1));
      pump.start(received.deliver());
      QTRY_VERIFY2(received.taken().size() >= std::size_t(row.expected.size()), row.name);
      pump.stop();
      QCOMPARE(describeEvents(received.taken()), row.expected);
    }
  }

  // Progress with nothing after it still goes out, as the latest numbers, once its
  // interval has passed.
  void heldProgressGoesOutByItself() {
    auto engine = std::make_shared<FakeEngine>();
    for (std::uint64_t i = 1; i <= 200; ++i) engine->push(progressEvent("a", i));
    DeliveredBatches received;
    EventPump pump(engine);
    pump.start(received.deliver());
    QTRY_VERIFY(!received.taken().empty() &&
                describeEvents(received.taken().back().back()) == "a:200");
    pump.stop();
    // Each product's numbers at most once per hand-over, and far fewer hand-overs than events.
    const auto batches = received.taken();
    for (const auto& batch : batches) QCOMPARE(batch.size(), std::size_t(1));
    QVERIFY2(batches.size() < 100, qPrintable(QString::number(batches.size())));
  }

  // Nothing polls: with nothing held the pump asks the engine to wait without a limit,
  // and stopping ends that wait.
  void anIdlePumpWaitsWithoutLimitUntilItStops() {
    auto engine = std::make_shared<FakeEngine>();
    DeliveredBatches received;
    EventPump pump(engine);
    pump.start(received.deliver());
    engine->push(ev::changed{});
    QTRY_COMPARE(received.taken().size(), std::size_t(1));
    QTRY_COMPARE(engine->nextEventCalls(), 2);
    QCOMPARE(engine->waits(), (std::vector<std::uint32_t>{UINT32_MAX, UINT32_MAX}));
    pump.stop();
    QVERIFY(engine->eventsClosed());
    QCOMPARE(received.taken().size(), std::size_t(1));
  }

  void theOutboxMergesOnlyProgressNothingStandsBetween() {
    struct Row {
      const char* name;
      std::vector<Events> posts;
      QStringList calls;  // "call" when a post asks for a fetch, "-" when one is on its way
      QStringList taken;
    };
    const std::vector<Row> rows{
        {"newer progress of a product replaces the waiting one",
         {{progressEvent("a", 1)}, {progressEvent("a", 2)}},
         {"call", "-"},
         {"a:2"}},
        {"another event keeps the progress before it",
         {{progressEvent("a", 1)}, {ev::changed{}}, {progressEvent("a", 2)}},
         {"call", "-", "-"},
         {"a:1", "changed", "a:2"}},
        {"a product keeps its place among the others",
         {{progressEvent("a", 1), progressEvent("b", 1)}, {progressEvent("a", 2)}},
         {"call", "-"},
         {"a:2", "b:1"}},
    };
    for (const Row& row : rows) {
      EventOutbox outbox;
      QStringList calls;
      for (const auto& post : row.posts) calls << (outbox.post(post) ? "call" : "-");
      QStringList taken;
      for (const auto& event : outbox.take()) taken << describeEvents(event);
      QVERIFY2(calls == row.calls, row.name);
      QVERIFY2(taken == row.taken, row.name);
      // Once taken, the next post asks for a fetch again.
      QVERIFY2(outbox.post({ev::changed{}}), row.name);
    }
  }
};

PELLO_TEST_GUILESS_MAIN(EventPumpTest)
#include "event_pump_test.moc"
