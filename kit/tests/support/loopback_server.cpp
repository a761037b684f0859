/*
 * Serves HTTP/1.1 on a loopback socket, with one thread accepting connections and one more for
 * each connection. A connection thread reads a request, records it, asks the responder for a
 * reply, sends it and goes on to the next request on the same socket. The recorded requests and
 * the stall flag are shared under one mutex. Shutdown goes through an eventfd that is written once
 * and never read, so it stays readable and wakes every thread that polls it.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "zembrot/text.h"

namespace zembrot::kit::testing {

namespace {

// Binds with the port left at zero, so the kernel picks a free one; getsockname then reads the
// choice back into the caller's variable.
int listenOnLoopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 16) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished client
    // into an error return instead of a SIGPIPE that would end the test process.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  // Names match without regard to ASCII case, and the first match wins when a field is repeated.
  for (const auto& [field, value] : headers)
    if (ascii_iequals(field, name)) return value;
  return std::nullopt;
}

LoopbackServer::LoopbackServer(Responder responder) : responder_(std::move(responder)) {
  // The listener and the event must exist before the thread starts, since acceptLoop polls both.
  // The port is also known by the time the constructor returns, so url works at once.
  listener_ = listenOnLoopback(port_);
  stopEvent_ = ::eventfd(0, EFD_CLOEXEC);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
  std::uint64_t one = 1;
  (void)!::write(stopEvent_, &one, sizeof one);
  // The acceptor goes first because it alone adds to connections_; once it has ended, the vector
  // can be walked without the lock. The descriptors are closed last, as the threads poll them
  // until they finish.
  acceptor_.join();
  for (auto& connection : connections_) connection.join();
  ::close(listener_);
  ::close(stopEvent_);
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

bool LoopbackServer::waitForStall(std::chrono::milliseconds limit) {
  std::unique_lock guard(lock_);
  // The predicate covers a stall that happened before the call as well as spurious wakeups. The
  // flag is never cleared, so after one stall later calls return true immediately.
  return stalled_.wait_for(guard, limit, [this] { return hasStalled_; });
}

std::string LoopbackServer::response(int status, std::string_view reason, std::string_view body,
                                     std::vector<std::pair<std::string, std::string>> headers) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [field, value] : headers) text += field + ": " + value + "\r\n";
  // Added after the caller's headers every time, so a caller should not pass its own
  // Content-Length. A body of "hi" gives a length of 2.
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  text += body;
  return text;
}

// Waits for the stop event or for the peer; true when the server is stopping.
bool LoopbackServer::waitForStop(int fd) {
  // With a negative fd only the first entry is polled, which waits for the stop event alone.
  pollfd fds[2] = {{stopEvent_, POLLIN, 0}, {fd, POLLIN, 0}};
  ::poll(fds, fd >= 0 ? 2 : 1, -1);
  return (fds[0].revents & POLLIN) != 0;
}

// Sends all the bytes, waiting for room without missing the stop event; false when the
// server is stopping or the client has gone.
bool LoopbackServer::sendUnlessStopping(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd fds[2] = {{stopEvent_, POLLIN, 0}, {fd, POLLOUT, 0}};
    ::poll(fds, 2, -1);
    if (fds[0].revents & POLLIN) return false;
    // Writable means there is room for some bytes, not for all of them. A blocking send could wait
    // for the rest and miss the stop event, so this one takes what fits and the loop polls again.
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void LoopbackServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{stopEvent_, POLLIN, 0}, {listener_, POLLIN, 0}};
    ::poll(fds, 2, -1);
    if (fds[0].revents & POLLIN) return;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard guard(lock_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void LoopbackServer::serve(int fd) {
  std::string buffer;
  char chunk[4096];
  for (;;) {
    // Read one request: the head, then a body of Content-Length bytes.
    std::size_t headEnd;
    // The head may arrive in pieces, or already be in the buffer behind the previous request.
    // Polling before each recv keeps the thread from blocking where the stop event could not wake
    // it.
    while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (waitForStop(fd)) return (void)::close(fd);
      ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return (void)::close(fd);
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    RecordedRequest request;
    std::string_view head(buffer.data(), headEnd);
    std::size_t lineEnd = head.find("\r\n");
    std::string_view requestLine = head.substr(0, lineEnd);
    // The target lies between the first and the last space: in "GET /a HTTP/1.1" these are at 3
    // and 6, leaving the two characters "/a".
    std::size_t space1 = requestLine.find(' '), space2 = requestLine.rfind(' ');
    request.method = std::string(requestLine.substr(0, space1));
    request.target = std::string(requestLine.substr(space1 + 1, space2 - space1 - 1));
    std::size_t contentLength = 0;
    // lineEnd sits on the line break before the header to be read, so 2 is added to skip it. The
    // last header has no break after it, which makes next npos and ends the loop; a request
    // without headers never enters it.
    while (lineEnd != std::string_view::npos && lineEnd < head.size()) {
      std::size_t next = head.find("\r\n", lineEnd + 2);
      std::string_view line = head.substr(lineEnd + 2, next == std::string_view::npos
                                                           ? std::string_view::npos
                                                           : next - lineEnd - 2);
      if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
        if (ascii_iequals(line.substr(0, colon), "Content-Length"))
          contentLength = std::stoul(std::string(value));
      }
      lineEnd = next;
    }
    // The head and its lines are views into this buffer, so everything needed from them has to be
    // copied before this erase. The 4 covers the blank line's separator.
    buffer.erase(0, headEnd + 4);
    while (buffer.size() < contentLength) {
      if (waitForStop(fd)) return (void)::close(fd);
      ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0) return (void)::close(fd);
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    request.body = buffer.substr(0, contentLength);
    // Whatever remains is the start of the next request and stays for the next round.
    buffer.erase(0, contentLength);

    {
      // Recorded before the reply is made, so a client that has its answer can count on finding
      // the request. The lock is released before the responder runs, which lets the responder call
      // requests itself.
      std::lock_guard guard(lock_);
      requests_.push_back(request);
    }
    Reply reply = responder_(request);
    // An endless part takes precedence: stall and close are not looked at on this path.
    if (!reply.endless.empty()) {
      if (!sendUnlessStopping(fd, reply.bytes)) return (void)::close(fd);
      for (;;) {
        if (!sendUnlessStopping(fd, reply.endless)) return (void)::close(fd);
        pollfd stop = {stopEvent_, POLLIN, 0};
        // The poll doubles as the pause between repeats, cut short when the server stops.
        if (::poll(&stop, 1, static_cast<int>(reply.every.count())) > 0) return (void)::close(fd);
      }
    }
    sendAll(fd, reply.bytes);
    if (reply.stall) {
      {
        // Set only after the bytes have been handed to the socket, so a test woken by waitForStall
        // knows the partial answer is on its way.
        std::lock_guard guard(lock_);
        hasStalled_ = true;
      }
      stalled_.notify_all();
      // Hold the connection open, silent, until the server stops.
      while (!waitForStop(fd)) {
        // Input from the client is read and dropped. Once the client has hung up, its socket would
        // stay readable and make this loop spin, so the wait moves to the stop event alone.
        if (::recv(fd, chunk, sizeof chunk, 0) <= 0) {
          waitForStop(-1);
          break;
        }
      }
      return (void)::close(fd);
    }
    if (reply.close) return (void)::close(fd);
  }
}

std::uint16_t closedPort() {
  std::uint16_t port = 0;
  // Borrows the listener to have the kernel choose a free port, then closes it so that a
  // connection attempt is refused instead of left waiting.
  int fd = listenOnLoopback(port);
  ::close(fd);
  return port;
}

}  // namespace zembrot::kit::testing
