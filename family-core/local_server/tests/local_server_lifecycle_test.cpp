// Starting, stopping and releasing a server on real sockets: status, faults of start,
// draining on stop, and that nothing (threads, descriptors) outlives a stopped server.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "server/server.h"
#include "support/net.h"
#include "support/run_program.h"

namespace zembrot::test_support {
namespace {

using namespace std::chrono_literals;
constexpr const char* kThreadName = "zembrot-local-server";

// A port nothing listens on right now.
std::uint16_t free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Zeroed, so the port is 0 and bind lets the kernel pick one; getsockname then reads which. The
  // socket is closed before returning, so the port is merely likely to be still free when the
  // caller uses it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool bindable(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // SO_REUSEADDR lets the bind succeed when old connections on the port are still in TIME_WAIT. On
  // Linux it still fails while another socket listens there, which is what the caller wants to
  // detect.
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // listen is tried only after a successful bind, and both must work for the port to count as
  // free.
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0;
  ::close(fd);
  return ok;
}

TEST(LocalServerLifecycle, StartStopAndStatus) {
  TestServer host;
  LocalServer& server = *host.server;
  EXPECT_FALSE(server.isRunning());
  EXPECT_EQ(server.mcpUrl(), std::nullopt);

  // Port 0 asks for any free port; the number actually bound is the return value.
  auto port = server.start(0);
  ASSERT_TRUE(port.has_value());
  EXPECT_GT(*port, 0);
  EXPECT_TRUE(server.isRunning());
  EXPECT_EQ(server.port(), *port);
  EXPECT_EQ(server.mcpUrl(), "http://127.0.0.1:" + std::to_string(*port) + "/mcp");
  EXPECT_NE(server.openapiJson().find("http://127.0.0.1:" + std::to_string(*port)), std::string::npos);
  // Polled instead of read once, because a thread may take a moment to show up under its name.
  EXPECT_TRUE(eventually([] { return threads_named(kThreadName) == 3; }));
  // The error carries the port in use, not the one asked for, and the running server is left
  // alone.
  EXPECT_EQ(server.start(*port + 1).error(), LocalServerError::alreadyRunning(*port));

  server.stop();
  EXPECT_FALSE(server.isRunning());
  EXPECT_EQ(server.port(), std::nullopt);
  EXPECT_TRUE(eventually([] { return threads_named(kThreadName) == 0; }));
  server.stop();  // stopped already: nothing happens

  // The same port again at once, then stopped again.
  ASSERT_EQ(server.start(*port), *port);
  server.stop();

  {
    SCOPED_TRACE("a busy port");
    // The test's own listener occupies a port, so the refusal doesn't depend on what else runs on
    // the machine.
    int busy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(busy, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length);
    const std::uint16_t taken = ntohs(address.sin_port);
    auto refused = server.start(taken);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, LocalServerError::Kind::PortUnavailable);
    EXPECT_EQ(refused.error().port, taken);
    EXPECT_FALSE(refused.error().message.empty());
    EXPECT_FALSE(server.isRunning());
    ::close(busy);
  }
  {
    SCOPED_TRACE("the listener can't be registered");
    const std::uint16_t wanted = free_port();
    // Makes one start fail after the port has been chosen. It is set back before the assertions,
    // since a failed ASSERT leaves the test at once and later starts would fail as well.
    local_server::testing::registration_fault = ENOMEM;
    auto refused = server.start(wanted);
    local_server::testing::registration_fault = 0;
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, LocalServerError::Kind::Internal);
    EXPECT_FALSE(refused.error().message.empty());
    EXPECT_FALSE(server.isRunning());
    // The failed start must have closed its listener, or this bind would find the port taken.
    EXPECT_TRUE(bindable(wanted));
  }
  // Two failed starts must not leave anything behind that stops a normal one.
  auto again = server.start(0);
  ASSERT_TRUE(again.has_value());
  EXPECT_TRUE(server.isRunning());
  server.stop();
  EXPECT_TRUE(eventually([] { return threads_named(kThreadName) == 0; }));
}

TEST(LocalServerLifecycle, StopClosesIdleKeepAliveConnectionsAtOnce) {
  NetServer net;
  std::vector<int> idle;
  // As many connections as the construction test finds in max_connections, so stop has to deal
  // with a full house.
  for (int i = 0; i < 32; ++i) {
    int fd = connect_to(net.port);
    send_text(fd, net.request("GET", "/v1/actions", net.bearer(net.reader.token) + "\r\n"));
    // Reading the whole reply leaves the connection open and idle, which is the state under test.
    ASSERT_EQ(parse_reply(read_response(fd)).status, 200);
    idle.push_back(fd);
  }
  auto started = std::chrono::steady_clock::now();
  net.server->stop();
  // Not waiting out the connections' ten idle seconds: well within a tenth of them.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  for (int fd : idle) {
    // Checked after the time was taken, so waiting for the closes doesn't count towards the
    // one-second limit.
    EXPECT_TRUE(closed_by_server(fd, 2s));
    ::close(fd);
  }
}

TEST(LocalServerLifecycle, StopLetsABusyRequestFinishWithinThreeSeconds) {
  LocalServerConfig config = valid_config();
  // Far longer than the three seconds of grace, so a connection dropped in this test was dropped
  // by the stop and not by the handler's timeout.
  config.handlerTimeoutMs = 30000;
  NetServer net(config);
  const std::string call = net.request("POST", "/v1/actions/list_items",
                                       net.bearer(net.reader.token) + "\r\nContent-Type: application/json\r\n", "{}");
  {
    SCOPED_TRACE("a handler that answers once the stop is under way is answered");
    // The scripted handler gives no answer of its own; the request stays open until the test
    // answers it.
    net.handler->script({.mode = Script::Mode::never});
    int fd = connect_to(net.port);
    send_text(fd, call);
    // The call has to be inside the handler before stop begins, or the request might be turned
    // away instead of drained.
    ASSERT_TRUE(eventually([&] { return net.handler->calls().size() == 1; }));
    // The server no longer counts as running from the moment the stop begins.
    std::thread answering([&] {
      // Answers from a second thread, because this one is busy in stop. Waiting for isRunning to
      // turn false makes sure the answer comes during the drain and not before it.
      if (eventually([&] { return !net.server->isRunning(); }, 30s))
        net.handler->answer_kept(std::string(R"({"done":true})"));
    });
    net.server->stop();
    answering.join();
    // Reads to the end of the connection: the reply must arrive in full and the server must then
    // close.
    std::string all = read_until_close(fd, 5s);
    ::close(fd);
    Reply reply = parse_reply(all);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"done":true})");
  }
  net.handler->join();
  // Started on the same port, so net.port and the request text built from it stay valid.
  ASSERT_TRUE(net.server->start(net.port).has_value());
  {
    SCOPED_TRACE("a 10 s handler's connection is dropped 3 s after stop");
    net.handler->script({.mode = Script::Mode::never});
    int fd = connect_to(net.port);
    send_text(fd, call);
    // The handler's list still holds the call from the first part, so the second call makes it 2.
    ASSERT_TRUE(eventually([&] { return net.handler->calls().size() == 2; }));
    auto stopped = std::chrono::steady_clock::now();
    net.server->stop();
    std::string all = read_until_close(fd, 10s);
    auto took = std::chrono::steady_clock::now() - stopped;
    ::close(fd);
    // Nothing was sent at all, not even part of a reply, before the connection was dropped.
    EXPECT_EQ(all, "");
    // The three seconds of grace, and not the handler's thirty: its tenth is the slack.
    EXPECT_GT(took, 2500ms);
    // The upper bound is twice the grace and far below the handler's 30 seconds, which leaves room
    // for a slow machine without hiding a wait for the handler.
    EXPECT_LT(took, 6s);
    EXPECT_TRUE(eventually([&] { return net.handler->ends().size() == 2; }));
    // Gives a wrong extra end time to turn up before the exact comparison: one end per call, the
    // first finished and the second cancelled.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(net.handler->ends(), (std::vector<LocalCallEnd>{LocalCallEnd::finished, LocalCallEnd::cancelled}));
  }
}

// Stops the server from inside its own handler, and answers.
class StoppingHandler final : public LocalActionHandler {
 public:
  // Weak, because the server is given this handler: an owning pointer back could keep both alive
  // for good.
  std::weak_ptr<LocalServer> server;
  // Atomic because the test's thread sets it and a worker reads it.
  std::atomic<bool> release = false;  // drop the last handle instead of stopping
  std::shared_ptr<LocalServer> last;

  void callAction(std::string, std::string, LocalCaller, std::shared_ptr<LocalActionCompletion> completion) override {
    if (release) {
      last.reset();  // the last handle goes on a worker thread
    } else if (auto alive = server.lock()) {
      // stop is called on a worker that is itself in the middle of a request, so it must not wait
      // for that request to finish.
      alive->stop();
    }
    // The answer is given after the stop or the release, and the test expects it to reach the
    // client all the same.
    completion->succeed("{}");
  }
  void readResource(std::string, LocalCaller, std::shared_ptr<LocalResourceCompletion> completion) override {
    completion->fail(LocalActionError::notFound("none"));
  }
};

TEST(LocalServerLifecycle, NothingOutlivesAStoppedServer) {
  // Warm up what the process keeps for good (curl is a child; the resolver is unused).
  const std::size_t tasks = thread_count();
  // Both counts are taken before the first server exists and compared exactly at the end, so one
  // leaked thread or socket is enough to fail.
  const std::size_t fds = open_descriptors();
  {
    NetServer net;
    const std::string request = net.request("GET", "/v1/actions", net.bearer(net.reader.token) + "\r\n");
    std::atomic<bool> loading = true;
    // Keeps new connections coming while the server stops and starts, so stops meet connections at
    // various stages.
    std::thread load([&] {
      while (loading) {
        int fd = connect_to(net.port);
        // Connecting can fail while the server is down between two cycles; that is expected, and
        // the loop tries again.
        if (fd < 0) continue;
        send_text(fd, request);
        // The reply doesn't matter here. The short limit keeps a dropped connection from holding
        // up the loop.
        read_response(fd, 200ms);
        ::close(fd);
      }
    });
    for (int i = 0; i < 100; ++i) {
      net.server->stop();
      ASSERT_EQ(net.server->start(net.port), net.port) << "cycle " << i;
    }
    // The flag is cleared before the join, otherwise the loop would never end, and both happen
    // while net still exists because the thread uses it.
    loading = false;
    load.join();
  }
  {
    SCOPED_TRACE("stop inside a handler");
    auto handler = std::make_shared<StoppingHandler>();
    auto server = LocalServer::create(valid_config(), sample_actions(), {}, handler, std::make_shared<MemoryStore>(),
                                      std::make_shared<RecordingAudit>());
    ASSERT_TRUE(server.has_value());
    // Can be set only now, since create needs the handler before there is a server to point to.
    handler->server = *server;
    auto client = (*server)->createClient("Script", {"read"});
    auto port = (*server)->start(0);
    ASSERT_TRUE(port.has_value());
    int fd = connect_to(*port);
    // Written by hand because NetServer isn't used here; the Content-Length of 2 is the body {}.
    send_text(fd, "POST /v1/actions/list_items HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) +
                      "\r\nAuthorization: Bearer " + client->token +
                      "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_EQ(parse_reply(read_response(fd)).status, 200);
    ::close(fd);
    // The stop made by the handler has taken effect although its request was still answered.
    EXPECT_FALSE((*server)->isRunning());

    SCOPED_TRACE("the last handle released on a worker");
    handler->release = true;
    port = (*server)->start(0);
    ASSERT_TRUE(port.has_value());
    // Moving empties the test's own handle, so the handler now holds the last one. It is done
    // before the request is sent, since the worker resets it as soon as the call arrives.
    handler->last = std::move(*server);
    fd = connect_to(*port);
    send_text(fd, "POST /v1/actions/list_items HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*port) +
                      "\r\nAuthorization: Bearer " + client->token +
                      "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    // The reply still arrives although the server's last handle went away while the call was
    // running.
    EXPECT_EQ(parse_reply(read_response(fd)).status, 200);
    ::close(fd);
  }
  // Polled, as a server released on its own worker may need a moment longer to end its threads and
  // close its descriptors.
  EXPECT_TRUE(eventually([&] { return thread_count() == tasks; }, 10s)) << thread_count() << " vs " << tasks;
  EXPECT_TRUE(eventually([&] { return open_descriptors() == fds; }, 10s)) << open_descriptors() << " vs " << fds;
}

TEST(LocalServerLifecycle, ChildrenHoldNoServerSocket) {
  NetServer net;
  int fd = connect_to(net.port);
  send_text(fd, net.request("GET", "/v1/actions", net.bearer(net.reader.token) + "\r\n"));
  // The reply proves that the server has accepted the connection, so its side of the socket exists
  // before the child is started.
  ASSERT_EQ(parse_reply(read_response(fd)).status, 200);
  // The listener and the accepted connection are open now; a child must inherit neither.
  auto listing = run_program({"find", "/proc/self/fd/", "-type", "l", "-lname", "socket:*"});
  // For the child, /proc/self is find's own process, so it lists what it inherited; sockets show
  // there as links beginning with socket:. The test's client socket counts too, so the empty
  // result needs that one closed on exec as well.
  ASSERT_TRUE(listing.has_value());
  EXPECT_EQ(*listing, "");
  ::close(fd);
}

}  // namespace
}  // namespace zembrot::test_support
