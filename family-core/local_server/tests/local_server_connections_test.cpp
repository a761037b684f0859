// The connection limit, idle connections giving way to new clients, the idle time-out,
// IPv4-only listening and accepting while the process is out of descriptors, on real
// sockets.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/net.h"
#include "support/run_program.h"

namespace zembrot::test_support {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

std::chrono::microseconds process_cpu() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Whether the server has neither sent nor closed anything on the connection yet.
bool untouched(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

// The server's end, in this process, of the connection whose client end is `client`; -1
// when there is none.
int server_end(int client) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(client, reinterpret_cast<sockaddr*>(&local), &length) != 0) return -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_in peer{};
    length = sizeof peer;
    if (fd != client && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0 &&
        peer.sin_family == AF_INET && peer.sin_port == local.sin_port && peer.sin_addr.s_addr == local.sin_addr.s_addr)
      return fd;
  }
  return -1;
}

// Bytes that have arrived on a socket and not been read yet.
int unread(int fd) {
  int count = 0;
  return ::ioctl(fd, FIONREAD, &count) == 0 ? count : -1;
}

TEST(LocalServerConnections, ThirtyThirdClientWaitsForAFreeSlotWhileAllAreBusy) {
  LocalServerConfig config = valid_config();
  config.handlerTimeoutMs = 30000;
  NetServer net(config);
  net.handler->script({.mode = Script::Mode::never});
  const std::string call = net.request("POST", "/v1/actions/list_items",
                                       net.bearer(net.reader.token) + "\r\nContent-Type: application/json\r\n", "{}");
  std::vector<int> busy;
  for (int i = 0; i < 32; ++i) {
    busy.push_back(connect_to(net.port));
    send_text(busy.back(), call);
  }
  ASSERT_TRUE(eventually([&] { return net.handler->calls().size() == 32; }));
  int waiting = connect_to(net.port);  // sits in the backlog
  ASSERT_GE(waiting, 0);
  send_text(waiting, net.request("GET", "/v1/actions", net.bearer(net.reader.token) + "\r\n"));

  auto cpu = process_cpu();
  EXPECT_EQ(parse_reply(read_response(waiting, 2s)).status, 0) << "answered while 32 requests are in progress";
  // A server that spun while the client waited would use most of the two seconds; the
  // bound leaves room for a sanitizer build on a loaded machine.
  EXPECT_LT(process_cpu() - cpu, 400ms);

  ::close(busy.back());
  busy.pop_back();
  // Served once the slot frees: the server drops the request whose client has left.
  EXPECT_EQ(parse_reply(read_response(waiting, 30s)).status, 200);
  ::close(waiting);
  for (int fd : busy) ::close(fd);
}

// A connection that hasn't sent a whole request holds its slot for its ten seconds only
// while nobody else needs it: a new client takes the slot of the one that has waited
// longest. A kept-alive connection keeps its slot between requests, even when it has
// waited longer, as its next request may be on its way.
TEST(LocalServerConnections, SilentConnectionsYieldTheirSlotsLongestWaitingFirstAndOtherwiseCloseAtTenSeconds) {
  NetServer net;
  const std::string list = net.request("GET", "/v1/actions", net.bearer(net.reader.token) + "\r\n");
  int kept_alive = connect_to(net.port);
  send_text(kept_alive, list);
  ASSERT_EQ(parse_reply(read_response(kept_alive)).status, 200);
  // The next head's first line: once the server has read it, it waits for the rest, and
  // has waited on this connection longer than on any opened below.
  send_text(kept_alive, "GET /v1/actions HTTP/1.1\r\n");
  const int kept_alive_server_end = server_end(kept_alive);
  ASSERT_GE(kept_alive_server_end, 0);
  ASSERT_TRUE(eventually([&] { return unread(kept_alive_server_end) == 0; }));
  auto opened = std::chrono::steady_clock::now();
  int oldest = connect_to(net.port);
  ASSERT_TRUE(eventually([&] { return server_end(oldest) >= 0; }));
  std::vector<int> silent;
  for (int i = 0; i < 30; ++i) silent.push_back(connect_to(net.port));

  int client = connect_to(net.port);
  ASSERT_GE(client, 0);
  send_text(client, list);
  EXPECT_EQ(parse_reply(read_response(client, 10s)).status, 200);
  ::close(client);
  EXPECT_TRUE(closed_by_server(oldest));
  ::close(oldest);
  for (int fd : silent) EXPECT_TRUE(untouched(fd));
  // The kept-alive connection is still there, and its request is answered.
  EXPECT_TRUE(untouched(kept_alive));
  send_text(kept_alive, list.substr(list.find("\r\n") + 2));
  EXPECT_EQ(parse_reply(read_response(kept_alive)).status, 200);
  ::close(kept_alive);

  for (int fd : silent) {
    EXPECT_TRUE(closed_by_server(fd, 15s));
    ::close(fd);
  }
  // Not before the ten seconds; after them, only as late as a busy machine makes it.
  auto closed = std::chrono::steady_clock::now() - opened;
  EXPECT_GT(closed, 9500ms);
  EXPECT_LT(closed, 15s);
}

// Opens a connection that never sends a byte; -1 when no socket could be made.
int open_silent(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Non-blocking: a connect whose handshake waits on a full backlog goes on by itself.
  (void)::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return fd;
}

// What a local process without a token does with each of its connections.
enum class Hostile {
  silent,      // sends nothing
  trickling,   // sends a request head a byte a second, never reaching its end
  pipelining,  // sends 20,000 requests at once and never reads an answer
  lingering,   // sends a POST head that announces a body, never sends the body, never closes
  hammering,   // sends a request again whenever answer bytes come in, and reads them all
};

// The bytes of one hostile connection: what it sends at once, and what it trickles.
struct HostileBytes {
  std::string opening;
  std::string trickle;
};

HostileBytes hostile_bytes(Hostile kind, std::uint16_t port) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  switch (kind) {
    case Hostile::silent: return {};
    case Hostile::trickling: return {"", "GET /v1/actions HTTP/1.1\r\n" + host + "X-Pad: " + std::string(200, 'a')};
    case Hostile::hammering: return {"GET /v1/actions HTTP/1.1\r\n" + host + "\r\n", ""};
    case Hostile::pipelining: {
      const std::string one = "GET /v1/actions HTTP/1.1\r\n" + host + "\r\n";
      std::string all;
      all.reserve(one.size() * 20000);
      for (int i = 0; i < 20000; ++i) all += one;
      return {all, ""};
    }
    case Hostile::lingering:
      return {"POST /v1/actions/list_items HTTP/1.1\r\n" + host +
                  "Content-Type: application/json\r\nContent-Length: 100\r\n\r\n",
              ""};
  }
  return {};
}

// Holds `count` hostile connections and opens a new one for every one the server ends,
// until killed. It runs in a child forked from a threaded process, so it makes system
// calls only: no allocation, no locks; its arrays were made before the fork.
[[noreturn]] void hold_connections(std::uint16_t port, Hostile kind, const HostileBytes& bytes, pollfd* fds,
                                   std::size_t* sent, int count, int ready, std::atomic<std::uint64_t>* reopened) {
  using Clock = std::chrono::steady_clock;
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  auto open = [&](int i) {
    fds[i] = {open_silent(port), static_cast<short>(POLLOUT | POLLRDHUP), 0};
    sent[i] = 0;
  };
  auto reopen = [&](int i) {
    ::close(fds[i].fd);
    open(i);
    reopened->fetch_add(1);
  };
  for (int i = 0; i < count; ++i) open(i);
  char byte = 1;
  (void)::write(ready, &byte, 1);
  auto last_trickle = Clock::now();
  auto last_probe = Clock::now();
  for (;;) {
    (void)::poll(fds, static_cast<nfds_t>(count), 20);
    for (int i = 0; i < count; ++i) {
      const short events = fds[i].revents;
      if (events == 0) continue;
      if (events & (POLLERR | POLLHUP | POLLNVAL)) {
        reopen(i);
        continue;
      }
      if (kind == Hostile::hammering && (events & POLLIN)) {
        char answer[4096];
        ssize_t n = ::recv(fds[i].fd, answer, sizeof answer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN)) {
          reopen(i);
          continue;
        }
        if (n > 0) {
          sent[i] = 0;
          fds[i].events = static_cast<short>(POLLOUT | POLLRDHUP);
        }
        continue;
      }
      if (events & POLLRDHUP) {
        // A lingering client keeps its end open after the answer, until the server drops it.
        if (kind == Hostile::lingering) {
          fds[i].events = 0;
          continue;
        }
        reopen(i);
        continue;
      }
      if (events & POLLOUT) {
        if (sent[i] < bytes.opening.size()) {
          ssize_t n = ::send(fds[i].fd, bytes.opening.data() + sent[i], bytes.opening.size() - sent[i],
                             MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n > 0) sent[i] += static_cast<std::size_t>(n);
        }
        if (sent[i] >= bytes.opening.size())
          fds[i].events = static_cast<short>(kind == Hostile::hammering ? POLLIN | POLLRDHUP : POLLRDHUP);
      }
    }
    const auto now = Clock::now();
    if (kind == Hostile::trickling && now - last_trickle >= std::chrono::seconds(1)) {
      last_trickle = now;
      for (int i = 0; i < count; ++i)
        if (!(fds[i].events & POLLOUT) && sent[i] < bytes.trickle.size() &&
            ::send(fds[i].fd, bytes.trickle.data() + sent[i], 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
          ++sent[i];
    }
    // Only a byte sent shows whether the server has dropped a connection it answered.
    if (kind == Hostile::lingering && now - last_probe >= std::chrono::milliseconds(100)) {
      last_probe = now;
      for (int i = 0; i < count; ++i)
        if (fds[i].events == 0 && ::send(fds[i].fd, " ", 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN)
          reopen(i);
    }
  }
}

// The holding child, ended with the test however the test ends.
struct Flood {
  pid_t pid = -1;
  std::atomic<std::uint64_t>* reopened = nullptr;
  ~Flood() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (reopened) ::munmap(reopened, sizeof *reopened);
  }
};

// Whether a raised descriptor limit lets this process hold `count` more connections.
bool room_for_descriptors(std::size_t count) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const rlim_t wanted = static_cast<rlim_t>(open_descriptors() + count + 64);
  if (limit.rlim_cur >= wanted) return true;
  if (limit.rlim_max < wanted) return false;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Whether anything of the connection had to be sent again. While the listener's backlog is
// full the system drops a new connection's opening packets, and they are sent again only
// a second later, then two more, four more...; on loopback nothing else is ever lost.
bool anything_sent_again(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  return ::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_total_retrans > 0;
}

// A client that keeps its connection for one call after another, pausing between them as
// a script would; it opens a new connection only where the server announced a close, and
// counts a call that got no answer as lost.
constexpr const char* kKeptAliveClient = R"(
import http.client, json, sys, time
port, token, calls = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
opened = 0
class Counted(http.client.HTTPConnection):
    def connect(self):
        global opened
        opened += 1
        super().connect()
connection = Counted("127.0.0.1", port, timeout=15)
answered, lost = 0, []
for i in range(calls):
    try:
        connection.request("POST", "/v1/actions/list_items", body="{}",
                           headers={"Authorization": "Bearer " + token, "Content-Type": "application/json"})
        reply = connection.getresponse()
        reply.read()
        if reply.status == 200:
            answered += 1
        else:
            lost.append(str(reply.status))
    except (OSError, http.client.HTTPException) as error:
        lost.append(type(error).__name__)
        connection.close()
    time.sleep(0.1)
print(json.dumps({"answered": answered, "lost": lost, "opened": opened}))
)";

// Beside each kind of flood a local process can make without a token, clients with a
// token are answered, a fresh connection's and a kept-alive one's alike; their connection
// attempts wait in the backlog without being turned away, and the kept-alive client
// loses no call.
TEST(LocalServerConnections, ClientsWithATokenAreServedThroughFloodsOfConnectionsWithoutOne) {
  struct Case {
    const char* name;
    Hostile kind;
    int held;
  };
  const std::vector<Case> cases = {
      {"silent connections", Hostile::silent, 200},
      {"heads trickling in", Hostile::trickling, 1000},
      {"requests pipelined and never read", Hostile::pipelining, 32},
      {"POST heads lingering after their answer", Hostile::lingering, 1000},
      {"requests refused back to back, every answer read", Hostile::hammering, 32},
  };
  LocalServerConfig config = valid_config();
  config.rateLimitBurst = 100000;
  config.rateLimitPerSecond = 100000;
  NetServer net(config);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(room_for_descriptors(static_cast<std::size_t>(c.held))) << "the flood needs " << c.held << " descriptors";
    const HostileBytes bytes = hostile_bytes(c.kind, net.port);
    std::vector<pollfd> fds(static_cast<std::size_t>(c.held));
    std::vector<std::size_t> sent(static_cast<std::size_t>(c.held));
    Flood flood;
    void* shared = ::mmap(nullptr, sizeof *flood.reopened, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    flood.reopened = new (shared) std::atomic<std::uint64_t>(0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    flood.pid = ::fork();
    ASSERT_GE(flood.pid, 0);
    if (flood.pid == 0) hold_connections(net.port, c.kind, bytes, fds.data(), sent.data(), c.held, ready[1], flood.reopened);
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child has opened its connections";
    ::close(ready[0]);

    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      // A generous bound, and far below what waiting out the flood's own deadlines takes.
      auto out = curl({"--max-time", "15", "-S", "-H", net.bearer(net.reader.token), net.url("/v1/actions")});
      EXPECT_EQ(out ? parse_reply(*out).status : 0, 200);
    }
    // Several clients at once.
    std::vector<int> clients;
    for (int i = 0; i < 8; ++i) {
      clients.push_back(connect_to(net.port));
      send_text(clients.back(), net.request("GET", "/v1/actions", net.bearer(net.reader.token) + "\r\n"));
    }
    for (int fd : clients) {
      EXPECT_EQ(parse_reply(read_response(fd, 15s)).status, 200);
      EXPECT_FALSE(anything_sent_again(fd)) << "the system turned the connection away at first";
      ::close(fd);
    }
    auto kept = run_program({"python3", "-c", kKeptAliveClient, std::to_string(net.port), net.reader.token, "30"});
    json outcome = json::parse(kept.value_or(""), nullptr, false);
    EXPECT_EQ(outcome.is_object() ? outcome.value("answered", 0) : -1, 30) << kept.value_or("(the client failed)");

    // The flood held on throughout, refilling what the server closed.
    EXPECT_EQ(::waitpid(flood.pid, nullptr, WNOHANG), 0);
    EXPECT_GT(flood.reopened->load(), 0u);
  }
}

// A client that never reads keeps no answer, and so no slot, waiting for longer than the
// write deadline, whether it holds a token or not.
TEST(LocalServerConnections, AnAnswerItsClientNeverReadsEndsTheConnection) {
  LocalServerConfig config = valid_config();
  config.rateLimitBurst = 100000;
  config.rateLimitPerSecond = 100000;
  NetServer net(config);
  for (bool with_token : {true, false}) {
    SCOPED_TRACE(with_token ? "with a token" : "without one");
    const std::string one = net.request("GET", "/v1/actions", with_token ? net.bearer(net.reader.token) + "\r\n" : "");
    std::string all;
    for (int i = 0; i < 20000; ++i) all += one;
    int fd = open_silent(net.port);
    ASSERT_GE(fd, 0);
    // Sends as much as the server takes, reads nothing, and waits for the server to hang up.
    std::size_t sent = 0;
    bool ended = false;
    auto until = std::chrono::steady_clock::now() + 40s;
    while (!ended && std::chrono::steady_clock::now() < until) {
      pollfd p{fd, static_cast<short>(POLLRDHUP | (sent < all.size() ? POLLOUT : 0)), 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      if (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) ended = true;
      else if (p.revents & POLLOUT) {
        ssize_t n = ::send(fd, all.data() + sent, all.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += static_cast<std::size_t>(n);
      }
    }
    EXPECT_TRUE(ended) << "the server still waits to write after 40 s";
    ::close(fd);
    auto out = curl({"-H", net.bearer(net.reader.token), net.url("/v1/actions")});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(parse_reply(*out).status, 200);
  }
}

TEST(LocalServerConnections, OnlyIpv4LoopbackListens) {
  NetServer net;
  EXPECT_EQ(connect_to(net.port, "::1"), -1);
  int fd = connect_to(net.port, "127.0.0.1");
  EXPECT_GE(fd, 0);
  ::close(fd);
}

TEST(LocalServerConnections, AcceptingRetriesWhileDescriptorsRunOut) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers test memory through a pipe of their own: with no descriptor left they
  // report every virtual call as one on an invalid object.
  GTEST_SKIP() << "needs spare descriptors for the sanitizers' own checks";
#endif
  NetServer net;
  const std::string request = net.request("GET", "/v1/actions", net.bearer(net.reader.token) + "\r\n");
  // The client's socket exists before the descriptors run out; connecting needs none.
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  rlimit lowered = limit;
  lowered.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 4096);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> filler;
  for (;;) {
    int fd = ::dup(0);
    if (fd < 0) break;
    filler.push_back(fd);
  }
  ASSERT_EQ(errno, EMFILE);

  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(net.port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  send_text(client, request);
  auto cpu = process_cpu();
  EXPECT_EQ(parse_reply(read_response(client, 1s)).status, 0) << "no descriptor to accept it with";
  // Retrying every 50 ms costs next to nothing; spinning would cost most of the second.
  EXPECT_LT(process_cpu() - cpu, 250ms);

  for (int i = 0; i < 8; ++i) {
    ::close(filler.back());
    filler.pop_back();
  }
  // Accepting is retried on its own once descriptors are free again.
  EXPECT_EQ(parse_reply(read_response(client, 10s)).status, 200);
  ::close(client);

  // Out of descriptors again, with a client waiting: stop still ends it.
  for (;;) {
    int fd = ::dup(0);
    if (fd < 0) break;
    filler.push_back(fd);
  }
  int stuck = -1;
  for (int i = 0; i < 2 && stuck < 0; ++i) {
    ::close(filler.back());
    filler.pop_back();
    stuck = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  ASSERT_GE(stuck, 0);
  for (;;) {
    int fd = ::dup(0);
    if (fd < 0) break;
    filler.push_back(fd);
  }
  ASSERT_EQ(::connect(stuck, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  std::this_thread::sleep_for(200ms);
  auto stopping = std::chrono::steady_clock::now();
  net.server->stop();
  // Stopping doesn't wait for the connection it can't accept.
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, 10s);
  EXPECT_FALSE(net.server->isRunning());
  for (int fd : filler) ::close(fd);
  ::close(stuck);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace
}  // namespace zembrot::test_support
