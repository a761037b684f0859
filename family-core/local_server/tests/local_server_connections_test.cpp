// The connection limit, idle connections giving way to new clients, the idle time-out,
// IPv4-only listening and accepting while the process is out of descriptors, on real
// sockets.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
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

#include "support/net.h"

namespace zembrot::test_support {
namespace {

using namespace std::chrono_literals;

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
  EXPECT_LT(process_cpu() - cpu, 50ms);

  ::close(busy.back());
  busy.pop_back();
  // Served once the slot frees: the server drops the request whose client has left.
  EXPECT_EQ(parse_reply(read_response(waiting, 30s)).status, 200);
  ::close(waiting);
  for (int fd : busy) ::close(fd);
}

// A silent connection, or a kept-alive one between requests, holds its slot for its ten
// seconds only while nobody else needs it: a new client takes the slot of the one that
// has waited longest.
TEST(LocalServerConnections, IdleConnectionsYieldTheirSlotsLongestIdleFirstAndOtherwiseCloseAtTenSeconds) {
  NetServer net;
  const std::string list = net.request("GET", "/v1/actions", net.bearer(net.reader.token) + "\r\n");
  int kept_alive = connect_to(net.port);
  send_text(kept_alive, list);
  ASSERT_EQ(parse_reply(read_response(kept_alive)).status, 200);
  // The server starts waiting for the next head a moment after its answer has arrived, so
  // connections opened at once could be waiting longer by its clock. The next head's first
  // line: once the server has read it, it waits for the rest, and has waited since before
  // any connection below was opened.
  send_text(kept_alive, "GET /v1/actions HTTP/1.1\r\n");
  const int kept_alive_server_end = server_end(kept_alive);
  ASSERT_GE(kept_alive_server_end, 0);
  ASSERT_TRUE(eventually([&] { return unread(kept_alive_server_end) == 0; }));
  auto opened = std::chrono::steady_clock::now();
  std::vector<int> silent;
  for (int i = 0; i < 31; ++i) silent.push_back(connect_to(net.port));

  int client = connect_to(net.port);
  ASSERT_GE(client, 0);
  send_text(client, list);
  EXPECT_EQ(parse_reply(read_response(client, 10s)).status, 200);
  ::close(client);
  EXPECT_TRUE(closed_by_server(kept_alive));
  ::close(kept_alive);
  for (int fd : silent) EXPECT_TRUE(untouched(fd));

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

// Any local process can do this without a token: hold `count` silent connections and
// open a new one for every one the server closes, until killed. It runs in a child
// forked from a threaded process, so it makes system calls only: no allocation, no locks.
[[noreturn]] void hold_silent_connections(std::uint16_t port, pollfd* fds, int count, int ready,
                                          std::atomic<std::uint64_t>* reopened) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  for (int i = 0; i < count; ++i) fds[i] = {open_silent(port), POLLIN, 0};
  char byte = 1;
  (void)::write(ready, &byte, 1);
  for (;;) {
    if (::poll(fds, static_cast<nfds_t>(count), -1) < 0) continue;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      ::close(fds[i].fd);
      fds[i] = {open_silent(port), POLLIN, 0};
      reopened->fetch_add(1);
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

TEST(LocalServerConnections, ClientsWithATokenAreServedThroughAFloodOfSilentConnections) {
  NetServer net;
  constexpr int kHeld = 200;
  std::vector<pollfd> fds(kHeld);
  Flood flood;
  void* shared = ::mmap(nullptr, sizeof *flood.reopened, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  flood.reopened = new (shared) std::atomic<std::uint64_t>(0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  flood.pid = ::fork();
  ASSERT_GE(flood.pid, 0);
  if (flood.pid == 0) hold_silent_connections(net.port, fds.data(), kHeld, ready[1], flood.reopened);
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child has opened its connections";
  ::close(ready[0]);

  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // curl gives up after 20 s: a generous bound, and far below what waiting out the
    // silent connections' header deadlines takes.
    auto out = curl({"-S", "-H", net.bearer(net.reader.token), net.url("/v1/actions")});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(parse_reply(*out).status, 200);
  }
  // The flood held on throughout, refilling what the server closed.
  EXPECT_EQ(::waitpid(flood.pid, nullptr, WNOHANG), 0);
  EXPECT_GT(flood.reopened->load(), 0u);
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
  // Retrying every 50 ms costs next to nothing.
  EXPECT_LT(process_cpu() - cpu, 50ms);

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
