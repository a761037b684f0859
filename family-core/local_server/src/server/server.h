#pragma once
// What a started server runs: the listening socket on 127.0.0.1, the accept loop on a
// thread of its own, and the connections on a runtime of two workers; and the handle
// `start` keeps to stop it again.

#include <atomic>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>

#include "server/shared.h"
#include "zembrot/local_server.h"

namespace zembrot::local_server {

struct AcceptLoop;

// One start's listener. Stopping is signalled at most once; the destructor signals too,
// but never waits.
class Running {
 public:
  Running(std::shared_ptr<AcceptLoop> loop, std::uint16_t port, std::future<void> stopped);
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  ~Running();

  std::uint16_t port() const { return port_; }
  // Signals shutdown, then waits until the listening socket is closed, at most 2 s.
  void stop();

 private:
  void signal();
  std::shared_ptr<AcceptLoop> loop_;
  std::uint16_t port_;
  std::future<void> stopped_;  // ready when the listener is closed, or the loop is gone
};

// Binds 127.0.0.1:`port`, registers the listener and starts the threads. PortUnavailable
// with `port` when the socket can't be set up; Internal when the listener can't be
// registered or a thread can't start (the socket is closed then).
std::expected<std::unique_ptr<Running>, LocalServerError> start_server(std::shared_ptr<Shared> shared,
                                                                       std::uint16_t port);

namespace testing {
// A non-zero errno value makes the next listener registrations fail with it.
inline std::atomic<int> registration_fault{0};
}  // namespace testing

}  // namespace zembrot::local_server
