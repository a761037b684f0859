/*
 * Drives a listening server from the client side and reads back what it did. Requests go out
 * through curl or a raw socket, the bytes that return are collected under a deadline, and
 * parse_reply turns them into a Reply. NetServer owns the server under test and waits for its
 * threads on destruction. The counting helpers read Linux's /proc, and eventually() polls for
 * states that are reached only after a delay.
 */
#include "support/net.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "support/run_program.h"

namespace zembrot::test_support {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::string> Reply::header(std::string_view name) const {
  // Parsing stored the names in lower case, so only the name asked for is folded here. With
  // duplicates the first value wins; count() shows whether there were more.
  for (const auto& [key, value] : headers)
    if (key == lower(name)) return value;
  return std::nullopt;
}

std::size_t Reply::count(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return h.first == lower(name); }));
}

Reply parse_reply(std::string_view text) {
  Reply reply;
  // Interim responses (100 Continue) come before the real one.
  for (;;) {
    auto end = text.find("\r\n\r\n");
    // An unfinished head, or an interim response with nothing whole after it, leaves status at 0,
    // which callers read as no response yet.
    if (end == std::string_view::npos || !text.starts_with("HTTP/1.")) return reply;
    std::string_view head = text.substr(0, end);
    std::string_view rest = text.substr(end + 4);
    auto line_end = head.find("\r\n");
    std::string_view status_line = head.substr(0, line_end);
    // "HTTP/1.1 " is nine characters long, so "HTTP/1.1 200 OK" gives "200".
    int status = std::atoi(std::string(status_line.substr(9, 3)).c_str());
    if (status == 100) {
      text = rest;
      continue;
    }
    reply.status = status;
    // A head that is a status line alone has no line break, and so no fields.
    std::string_view fields = line_end == std::string_view::npos ? std::string_view() : head.substr(line_end + 2);
    while (!fields.empty()) {
      auto next = fields.find("\r\n");
      std::string_view line = fields.substr(0, next);
      auto colon = line.find(':');
      if (colon != std::string_view::npos)
        reply.headers.emplace_back(lower(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
      if (next == std::string_view::npos) break;
      fields.remove_prefix(next + 2);
    }
    std::size_t length = rest.size();
    // Cuts off bytes that belong to a following response: with 12 bytes after the head and a
    // Content-Length of 5, the body is the first 5. A body that is still arriving stays as short
    // as it is.
    if (auto declared = reply.header("content-length")) length = std::min(length, std::stoul(*declared));
    reply.body = std::string(rest.substr(0, length));
    return reply;
  }
}

// The -i puts the head into the output, which parse_reply needs. An HTTP error status alone
// doesn't make curl fail, so a 404 comes back as text, while a refused connection or the 20-second
// limit gives none.
std::optional<std::string> curl(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {"curl", "-s", "-i", "--max-time", "20"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return run_program(all);
}

int connect_to(std::uint16_t port, const char* address) {
  // A colon occurs in IPv6 addresses but not in dotted IPv4 ones, so it picks the address family.
  const bool v6 = std::string_view(address).find(':') != std::string_view::npos;
  // Close-on-exec keeps the socket out of programs started later, such as curl. A copy held there
  // would keep the connection open after the test closed its own.
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int connected;
  if (v6) {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(port);
    ::inet_pton(AF_INET6, address, &to.sin6_addr);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } else {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &to.sin_addr);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  if (connected != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send_text(int fd, std::string_view text) {
  while (!text.empty()) {
    // The kernel may take only part of the text, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed connection into an error return; without it SIGPIPE would end the test process. On an
    // error the rest is dropped without notice.
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

namespace {

// Reads what arrives until `done` says so, the peer closes, or the time is up.
std::string read_while(int fd, std::chrono::milliseconds limit, const std::function<bool(const std::string&)>& done,
                       bool* closed = nullptr) {
  std::string text;
  auto until = std::chrono::steady_clock::now() + limit;
  if (closed) *closed = false;
  while (!done(text)) {
    // Recomputed on each pass, so a server that trickles bytes can't stretch the total wait beyond
    // the limit.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[65536];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly close and a negative result an error such as a reset; both count as
    // closed. Running out of time leaves the flag false.
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The stop condition for read_response, run again over all the text after each read. With a
// Content-Length of 5 and 3 body bytes so far it says no, and reading goes on. Without a
// Content-Length, a response counts as whole only when nothing follows its head.
bool whole_response(const std::string& text) {
  auto end = text.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  Reply reply = parse_reply(text);
  // Only an interim response has come so far, so the real one is still awaited.
  if (reply.status == 0) return false;
  auto declared = reply.header("content-length");
  std::size_t length = declared ? std::stoul(*declared) : 0;
  // The head of the real response (after interim ones) and its body.
  auto real = text.rfind("\r\n\r\n");
  return text.size() - (real + 4) >= length && reply.body.size() == length;
}

}  // namespace

std::string read_until_close(int fd, std::chrono::milliseconds limit) {
  return read_while(fd, limit, [](const std::string&) { return false; });
}

std::string read_response(int fd, std::chrono::milliseconds limit) { return read_while(fd, limit, whole_response); }

// The condition is never met, so the loop drains whatever is left until the close or the deadline.
// Unread data therefore doesn't hide a close behind it.
bool closed_by_server(int fd, std::chrono::milliseconds limit) {
  bool closed = false;
  read_while(fd, limit, [](const std::string&) { return false; }, &closed);
  return closed;
}

// Makes both clients before starting, and takes the port from what start() returns, so url() and
// request() have the real one once construction ends. A throw on the way skips the destructor, as
// C++ runs it only for finished objects.
NetServer::NetServer(LocalServerConfig config, std::vector<LocalAction> actions) {
  auto made = LocalServer::create(std::move(config), std::move(actions), {}, handler, store, audit);
  if (!made) throw std::runtime_error("the test server couldn't be made: " + made.error().message);
  server = std::move(*made);
  auto read = server->createClient("Reader", {"read"});
  auto write = server->createClient("Writer", {"read", "write"});
  if (!read || !write) throw std::runtime_error("the test clients couldn't be made");
  reader = std::move(*read);
  writer = std::move(*write);
  auto bound = server->start(0);
  if (!bound) throw std::runtime_error("the test server couldn't start: " + bound.error().message);
  port = *bound;
}

// Joining waits for the handler's own threads, which may still be delivering answers. The wait for
// the server's threads ends after 10 seconds at the latest, and its result isn't checked.
NetServer::~NetServer() {
  server->stop();
  handler->join();
  // The server's threads are detached and drain on their own; a test process that ended
  // under them would tear its statics down while they still run.
  eventually([] { return threads_named("zembrot-local-server") == 0; }, std::chrono::seconds(10));
}

std::string NetServer::request(std::string_view method, std::string_view path, std::string_view headers,
                               std::string_view body) const {
  std::string text = std::string(method) + " " + std::string(path) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                     std::to_string(port) + "\r\n" + std::string(headers);
  // A POST states its length even when the body is empty, as "Content-Length: 0"; other methods
  // leave the header out when there is no body.
  if (!body.empty() || method == "POST") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n";
  text += body;
  return text;
}

std::size_t threads_named(std::string_view name) {
  // Linux keeps 15 bytes of a thread name, so "zembrot-local-server" has to be looked up as
  // "zembrot-local-s".
  std::string cut(name.substr(0, 15));
  std::size_t count = 0;
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      // A thread may end between the listing and this open. The read then gives an empty text,
      // which matches no real name.
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string text;
      std::getline(comm, text);
      if (text == cut) ++count;
    }
    ::closedir(tasks);
  }
  return count;
}

namespace {
std::size_t entries(const char* folder) {
  std::size_t count = 0;
  if (DIR* dir = ::opendir(folder)) {
    while (dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
  }
  return count;
}
}  // namespace

std::size_t thread_count() { return entries("/proc/self/task"); }
// Listing the folder takes a descriptor itself, and that one is counted too, so compare two
// readings instead of relying on a single number.
std::size_t open_descriptors() { return entries("/proc/self/fd"); }

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the deadline catches a condition that came true during the final sleep,
  // and means a limit of zero still checks once.
  return condition();
}

}  // namespace zembrot::test_support
