#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the transport tests: it records every request
// it reads and answers each with what the test's responder says, which may be a stall
// or a half-sent answer, or one that never ends. Plain sockets, one thread per connection, all joined at the end.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zembrot::kit::testing {

struct RecordedRequest {
  std::string method, target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  std::string bytes;      // sent as they are
  bool stall = false;     // after the bytes, send nothing more until the server stops
  bool close = false;     // close the connection after the bytes
  // After the bytes, sent again and again, `every` apart, until the client goes or the
  // server stops: an answer that never ends, or one that trickles.
  std::string endless;
  std::chrono::milliseconds every{0};
};

class LoopbackServer {
 public:
  using Responder = std::function<Reply(const RecordedRequest&)>;

  explicit LoopbackServer(Responder responder);
  ~LoopbackServer();

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;
  std::vector<RecordedRequest> requests() const;
  // Blocks until a reply marked `stall` has been sent (or the time runs out).
  bool waitForStall(std::chrono::milliseconds limit);

  // A full response with a Content-Length.
  static std::string response(int status, std::string_view reason, std::string_view body,
                              std::vector<std::pair<std::string, std::string>> headers = {});

 private:
  void acceptLoop();
  void serve(int fd);
  bool waitForStop(int fd);
  bool sendUnlessStopping(int fd, std::string_view bytes);

  Responder responder_;
  int listener_ = -1;
  int stopEvent_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex lock_;
  std::condition_variable stalled_;
  bool hasStalled_ = false;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
std::uint16_t closedPort();

}  // namespace zembrot::kit::testing
