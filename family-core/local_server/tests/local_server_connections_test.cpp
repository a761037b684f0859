// The connection limit, the idle time-out, IPv4-only listening and accepting while the
// process is out of descriptors, on real sockets.

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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

TEST(LocalServerConnections, ThirtyThirdClientWaitsForAFreeSlotAndIdleOnesCloseAtTenSeconds) {
  NetServer net;
  auto opened = std::chrono::steady_clock::now();
  std::vector<int> idle;
  for (int i = 0; i < 32; ++i) idle.push_back(connect_to(net.port));
  int waiting = connect_to(net.port);  // sits in the backlog
  ASSERT_GE(waiting, 0);
  send_text(waiting, net.request("GET", "/v1/actions", net.bearer(net.reader.token) + "\r\n"));

  auto cpu = process_cpu();
  EXPECT_EQ(parse_reply(read_response(waiting, 2s)).status, 0) << "answered while 32 connections are open";
  EXPECT_LT(process_cpu() - cpu, 50ms);

  ::close(idle.back());
  idle.pop_back();
  // Served once the slot frees, long before an idle connection would have closed to make room.
  EXPECT_EQ(parse_reply(read_response(waiting, 4s)).status, 200);
  ::close(waiting);

  for (int fd : idle) {
    EXPECT_TRUE(closed_by_server(fd, 15s));
    ::close(fd);
  }
  // Not before the ten seconds; after them, only as late as a busy machine makes it.
  auto closed = std::chrono::steady_clock::now() - opened;
  EXPECT_GT(closed, 9500ms);
  EXPECT_LT(closed, 15s);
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
