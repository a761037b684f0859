// The shared curl worker: what it does for every transfer whoever builds it, seen from
// the descriptor table and from a plain loopback server that notices closed connections.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "zembrot/curl_async.h"

namespace zembrot::curl {
namespace {

using namespace std::chrono_literals;

// Answers every request on a connection with "ok" and keeps the connection open; counts
// the connections it has seen and those the client has closed.
class KeepAliveServer {
 public:
  KeepAliveServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~KeepAliveServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
  }

  std::uint16_t port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  int accepted() const { return accepted_; }
  int closed() const { return closed_; }

  // Waits until the client has closed `count` connections, or `limit` has passed.
  bool wait_for_closed(int count, std::chrono::milliseconds limit) const {
    auto end = std::chrono::steady_clock::now() + limit;
    while (closed_ < count && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
    return closed_ >= count;
  }

 private:
  void serve() {
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    std::vector<std::string> pending{""};
    while (!stopping_) {
      if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
      for (std::size_t i = 0; i < fds.size(); ++i) {
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (i == 0) {
          int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
          if (connection < 0) continue;
          fds.push_back({connection, POLLIN, 0});
          pending.emplace_back();
          ++accepted_;
          continue;
        }
        char buffer[4096];
        ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
        if (got <= 0) {
          ::close(fds[i].fd);
          fds[i].fd = -1;
          ++closed_;
          continue;
        }
        pending[i].append(buffer, static_cast<std::size_t>(got));
        while (pending[i].find("\r\n\r\n") != std::string::npos) {
          pending[i].erase(0, pending[i].find("\r\n\r\n") + 4);
          const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
          (void)!::write(fds[i].fd, answer.data(), answer.size());
        }
      }
    }
    for (std::size_t i = 1; i < fds.size(); ++i)
      if (fds[i].fd >= 0) ::close(fds[i].fd);
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> closed_{0};
  std::thread thread_;
};

// A GET whose result is the body, or "failed".
class Get final : public Delivering<std::string> {
 public:
  explicit Get(const std::string& url) : url_(url) {
    curl_easy_setopt(easy(), CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy(), CURLOPT_PROXY, "");
    curl_easy_setopt(easy(), CURLOPT_WRITEFUNCTION, &Get::on_body);
    curl_easy_setopt(easy(), CURLOPT_WRITEDATA, this);
  }
  std::string result(Ending ending) override {
    return ending.kind == Ending::Kind::finished && ending.code == CURLE_OK ? body_ : "failed";
  }

 private:
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<Get*>(self)->body_.append(data, size * count);
    return size * count;
  }
  std::string url_;
  std::string body_;
};

// Runs one GET on an io_context of its own: the body, or none when it hasn't ended
// within `limit` (the worker is then stopped, which ends it).
std::optional<std::string> fetch_within(const std::shared_ptr<Worker>& worker, const std::string& url,
                                        std::chrono::seconds limit) {
  boost::asio::io_context context;
  std::optional<std::string> body;
  boost::asio::co_spawn(
      context,
      [](std::shared_ptr<Worker> worker, std::string url) -> boost::asio::awaitable<std::string> {
        std::shared_ptr<Delivering<std::string>> transfer = std::make_shared<Get>(url);
        auto sending = async_send<std::string>(worker, std::move(transfer), boost::asio::use_awaitable);
        std::string result = co_await std::move(sending);
        co_return result;
      }(worker, url),
      [&](std::exception_ptr, std::string result) { body = std::move(result); });
  context.run_for(limit);
  if (body) return body;
  worker->stop();
  context.restart();
  context.run();
  return std::nullopt;
}

// Runs one GET to its end.
std::string fetch(const std::shared_ptr<Worker>& worker, const std::string& url) {
  return fetch_within(worker, url, std::chrono::hours(1)).value_or("stalled");
}

std::shared_ptr<Worker> make_worker(std::chrono::milliseconds idle) {
  auto worker = Worker::create({.thread_name = "test-curl", .idle_connection_close = idle});
  if (!worker) throw std::runtime_error(worker.error());
  return *worker;
}

struct Descriptor {
  int fd;
  int domain;
  int peer_port;  // 0 when not connected over IP
  bool close_on_exec;
};

std::vector<Descriptor> sockets() {
  std::vector<Descriptor> found;
  std::vector<int> fds;
  DIR* folder = ::opendir("/proc/self/fd");
  while (dirent* entry = ::readdir(folder))
    if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') fds.push_back(std::atoi(entry->d_name));
  ::closedir(folder);
  for (int fd : fds) {
    int domain = 0;
    socklen_t length = sizeof domain;
    if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0) continue;
    sockaddr_in peer{};
    length = sizeof peer;
    int port = domain == AF_INET && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0
                   ? ntohs(peer.sin_port)
                   : 0;
    found.push_back({fd, domain, port, (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0});
  }
  return found;
}

TEST(CurlWorker, EverySocketOfTheWorkerClosesOnExec) {
  KeepAliveServer server;
  auto worker = make_worker(std::chrono::hours(1));
  ASSERT_EQ(fetch(worker, server.url()), "ok");

  // The pooled connection, and the wake-up pair curl made for the multi handle (this
  // test opens no other local socket).
  int connections = 0, local = 0;
  for (const Descriptor& socket : sockets()) {
    if (socket.domain == AF_UNIX) {
      ++local;
      EXPECT_TRUE(socket.close_on_exec) << "local socket " << socket.fd;
    } else if (socket.peer_port == server.port()) {
      ++connections;
      EXPECT_TRUE(socket.close_on_exec) << "connection " << socket.fd;
    }
  }
  EXPECT_EQ(connections, 1);
  EXPECT_GE(local, 1);
}

TEST(CurlWorker, PooledConnectionsAreClosedOnceNothingHasRunForTheIdleTime) {
  struct Case {
    const char* name;
    std::chrono::milliseconds idle;
    std::chrono::milliseconds watched;  // how long the server waits for the close
    bool closed;
  };
  const Case cases[] = {
      {"short idle time", 200ms, 5s, true},
      {"idle time not reached", std::chrono::hours(1), 600ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeepAliveServer server;
    auto worker = make_worker(c.idle);
    ASSERT_EQ(fetch(worker, server.url()), "ok");
    ASSERT_EQ(fetch(worker, server.url()), "ok");
    EXPECT_EQ(server.accepted(), 1);  // reused while fresh
    EXPECT_EQ(server.wait_for_closed(1, c.watched), c.closed);
    // The worker goes on working after its pool was closed.
    ASSERT_EQ(fetch(worker, server.url()), "ok");
    EXPECT_EQ(server.accepted(), c.closed ? 2 : 1);
  }
}

// A request submitted while the worker swaps in a fresh pool is started at once, not at
// the next idle wake-up a minute later. With an idle time of 1 ms the pool is closed
// between almost every two requests, and requests spaced out around that time keep
// landing on the swap.
TEST(CurlWorker, ARequestArrivingWhileThePoolClosesIsNotLeftWaiting) {
  KeepAliveServer server;
  auto worker = make_worker(1ms);
  // Far beyond a loopback answer on a busy machine, far below the idle wake-up.
  constexpr auto kStalled = 20s;
  for (int i = 0; i < 1500; ++i) {
    auto body = fetch_within(worker, server.url(), kStalled);
    ASSERT_TRUE(body) << "request " << i << " was still waiting after " << kStalled.count() << " s";
    ASSERT_EQ(*body, "ok") << "request " << i;
    // Spaced out over a few idle times (load, not synchronisation).
    std::this_thread::sleep_for(std::chrono::microseconds(i % 23 * 100));
  }
}

TEST(CurlWorker, ATransferHandedToAStoppedWorkerEndsAtOnce) {
  KeepAliveServer server;
  auto worker = make_worker(std::chrono::hours(1));
  worker->stop();
  EXPECT_EQ(fetch(worker, server.url()), "failed");
  EXPECT_EQ(server.accepted(), 0);
}

}  // namespace
}  // namespace zembrot::curl
