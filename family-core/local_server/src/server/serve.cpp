// The listener, the accept loop and the connections of one start.
//
// Three threads per start, all named "zembrot-local-server": the accept loop runs alone
// on its own io_context, so its state needs no lock; the connections run on a second
// io_context with two workers, each connection on a strand of its own. Everything that
// crosses from one to the other is posted, and what is posted holds the accept loop only
// weakly, so a loop that has ended is never kept alive by a message it will never read.

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <limits>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "http/pipeline.h"
#include "server/context.h"
#include "server/server.h"
#include "zembrot/text.h"
#include "zembrot/thread_name.h"

namespace zembrot::local_server {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace beast_http = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using Strand = asio::strand<asio::io_context::executor_type>;
using Clock = std::chrono::steady_clock;

constexpr const char* kThreadName = "zembrot-local-server";
constexpr std::size_t kReadBufferBytes = 65536;
constexpr std::size_t kMaxConnections = 32;
// Clients wait here while every slot is taken. The system turns a connection attempt away
// while the backlog is full, and the client tries again only a second later, then two
// more, four more...: a backlog as long as the system allows (it caps this at its
// somaxconn, 4096 by default) means a flood must hold thousands of connections before a
// real client's attempt is turned away, rather than a hundred or so.
constexpr int kBacklog = 4096;
constexpr auto kAcceptPause = 50ms;
// How long the server must have waited on a connection's client before the connection has
// to give its slot to a client waiting in the backlog: time for a real client's head to
// follow its connection on a busy machine. Every slot turns over at most once in this
// time, so it must stay short: a flood that keeps the backlog full makes the system drop
// new clients' connection attempts, which are retried only after a second or more.
constexpr auto kYieldAfter = 25ms;
// How long an answer may take to be written: a client that doesn't read can't keep its
// connection, and the answer, longer than this.
constexpr auto kWriteLimit = 10s;
constexpr auto kDrainLimit = 3s;
constexpr auto kStopWait = 2s;
// After the drain deadline, how long cancelled connections get to wind down before the
// workers are stopped with whatever is left on them.
constexpr auto kCancelGrace = 1s;
// A connection closed with bytes unread would be reset, and the reset can destroy the
// response before the client has read it: what the client still sends is read and
// dropped for a moment first.
constexpr auto kLingerTime = 500ms;
constexpr std::size_t kLingerBytes = 65536;

struct Workers {
  asio::io_context io{2};
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
};

// What a connection waits for.
enum class Phase {
  head,       // a request head, its first or the next
  handling,   // its request's body, or the request's own work
  writing,    // the client to take its answer
  lingering,  // the client to leave after an answer that closed the connection
};

// Which connection gives its slot up when a client waits in the backlog, as one number
// the accept loop compares, the lowest first: the standing in the top bits, then since
// when the server has waited on the client. A connection that has had a request
// authenticated never gives its slot up while a next request of it may be on its way: it
// ends by its deadlines only, or after an answer that says so.
enum class Standing : std::uint64_t {
  fresh = 0,    // hasn't sent a whole request head yet
  refused = 1,  // every request of it refused before its token was accepted, or closing
};
constexpr int kStandingShift = 62;
constexpr std::uint64_t kKeepsItsSlot = std::numeric_limits<std::uint64_t>::max();

std::uint64_t rank(Standing standing, Clock::time_point since) {
  return (static_cast<std::uint64_t>(standing) << kStandingShift) |
         static_cast<std::uint64_t>(since.time_since_epoch().count());
}

Clock::time_point since_of(std::uint64_t rank) {
  return Clock::time_point(Clock::duration(rank & ((std::uint64_t{1} << kStandingShift) - 1)));
}

struct Connection {
  Connection(Strand strand, tcp::socket socket, std::weak_ptr<AcceptLoop> loop)
      : strand(std::move(strand)), stream(std::move(socket)), loop(std::move(loop)) {}
  Strand strand;
  beast::tcp_stream stream;
  beast::flat_buffer buffer{kReadBufferBytes};
  std::weak_ptr<AcceptLoop> loop;
  asio::cancellation_signal cancel;  // emitted on the strand only
  // Written on the strand; the accept loop reads it to choose which connection yields.
  std::atomic<std::uint64_t> yield_rank{kKeepsItsSlot};
  // On the strand only, from here on.
  Phase phase = Phase::handling;
  bool had_request = false;
  bool authenticated = false;  // a request of it was let past the token check
  bool asked_to_yield = false;
  bool closing = false;  // no further request: the server stops, or the slot goes to another
  // Since when the client has left answers untaken, or none: a client that sends request
  // after request and reads nothing keeps the server waiting from then on, however
  // briefly each head or each write in between waits.
  std::optional<Clock::time_point> behind_since;
  // Since when every request of it has been refused: such a connection counts as waited on
  // from then on, however quickly it sends the next. A client without a token that sends
  // request after request, reading every answer, would otherwise never be seen waiting
  // for long and keep its slot for as long as it liked.
  std::optional<Clock::time_point> refused_since;

  // The server now waits on the client.
  void waits_for(Phase next) {
    phase = next;
    const auto now = Clock::now();
    if (next == Phase::lingering) {
      yield_rank = rank(Standing::refused, now);
    } else if (authenticated) {
      yield_rank = kKeepsItsSlot;
    } else {
      behind_since = answers_untaken() ? behind_since.value_or(now) : std::optional<Clock::time_point>();
      if (had_request) refused_since = refused_since.value_or(now);
      yield_rank = had_request ? rank(Standing::refused, *refused_since)
                               : rank(Standing::fresh, behind_since.value_or(now));
    }
  }

  // Whether bytes of earlier answers are still waiting for room in the client's window.
  bool answers_untaken() {
    int unsent = 0;
    return ::ioctl(stream.socket().native_handle(), SIOCOUTQNSD, &unsent) == 0 && unsent > 0;
  }
};

// Closes the socket however the connection's task ends, its frame destroyed included.
struct CloseOnExit {
  Connection& connection;
  ~CloseOnExit() {
    boost::system::error_code ignored;
    connection.stream.socket().close(ignored);
  }
};

}  // namespace

struct AcceptLoop {
  // Declared first, so it outlives the connections this object still holds.
  std::shared_ptr<Workers> workers = std::make_shared<Workers>();
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  // Set to "now" by anything that changes the loop's state, so a wait started after the
  // change still ends at once.
  asio::steady_timer wake{io, Clock::time_point::max()};
  std::shared_ptr<Context> context;
  std::optional<std::promise<void>> stopped;
  bool shutdown = false;
  bool awaiting_listener = false;  // the loop waits for the listener to become readable
  std::size_t permits = kMaxConnections;
  std::unordered_map<Connection*, std::shared_ptr<Connection>> connections;
  // The connection asked to give its slot to a client waiting in the backlog, until it
  // has ended or declined.
  Connection* yielding = nullptr;

  void nudge() {
    wake.expires_at(Clock::time_point::min());
    if (awaiting_listener) {
      boost::system::error_code ignored;
      acceptor.cancel(ignored);
    }
  }
};

namespace {

bool is_loopback(const sockaddr_storage& peer) {
  if (peer.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
    return (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
    return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
  }
  return false;
}

// Ends when the client has closed its side (or reset the connection) while its request
// is handled. Bytes waiting on the socket are the request's own body or a next request:
// then watching stops, as reading them isn't this watch's business. Once the request is
// answered the watch is cancelled and ends quietly, without an exception to unwind.
asio::awaitable<void> watch_gone(tcp::socket& socket) {
  co_await asio::this_coro::throw_if_cancelled(false);
  asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
  auto cancelled = [&] { return cancellation.cancelled() != asio::cancellation_type::none; };
  for (;;) {
    char byte = 0;
    ssize_t n = ::recv(socket.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) co_return;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) co_return;
    if (n < 0) {
      auto [ec] = co_await socket.async_wait(tcp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
      if (cancelled()) co_return;
      if (!ec) continue;
    }
    // Nothing more to watch: wait until the answer cancels this.
    asio::steady_timer forever(co_await asio::this_coro::executor, Clock::time_point::max());
    co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return;
  }
}

void post_to_loop(const std::weak_ptr<AcceptLoop>& weak, std::function<void(AcceptLoop&)> action) {
  auto loop = weak.lock();
  if (!loop) return;
  asio::post(loop->io, [weak, action = std::move(action)] {
    if (auto alive = weak.lock()) action(*alive);
  });
}

void declined_to_yield(Connection& connection) {
  post_to_loop(connection.loop, [key = &connection](AcceptLoop& loop) {
    if (loop.yielding != key) return;
    loop.yielding = nullptr;
    loop.nudge();
  });
}

// Ends the connection's wait on its client, whatever point that wait has reached. A
// cancel alone misses a read whose bytes have just come in (the next read of a trickled
// head then waits on), and a head or an answer that needs no wait on the socket at all;
// a socket shut for reading ends every read still to come. The stream closes its socket
// itself when a time-out fires, so the socket may already be gone: the throwing forms
// would end the whole process here.
void stop_waiting(Connection& connection) {
  boost::system::error_code ignored;
  connection.stream.socket().shutdown(tcp::socket::shutdown_receive, ignored);
  connection.stream.socket().cancel(ignored);
}

// The wait on the client ended by itself; false when the connection gives its slot up
// all the same: a client behind with its answers, or one being written to. A head that
// came in before the ask took effect is served, with an answer that closes the
// connection, and the ask is declined so that the loop turns to another.
bool goes_on(Connection& connection) {
  const bool asked = std::exchange(connection.asked_to_yield, false);
  const bool yields = asked && (connection.behind_since || connection.phase != Phase::head);
  connection.phase = Phase::handling;
  connection.yield_rank = kKeepsItsSlot;
  if (asked && !yields) {
    connection.closing = true;
    declined_to_yield(connection);
  }
  return !yields;
}

asio::awaitable<void> linger_close(Connection& connection) {
  boost::system::error_code ignored;
  connection.stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  connection.stream.expires_after(kLingerTime);
  std::size_t dropped = 0;
  char scratch[4096];
  while (dropped < kLingerBytes && !connection.asked_to_yield) {
    auto [ec, n] = co_await connection.stream.async_read_some(asio::buffer(scratch), asio::as_tuple(asio::use_awaitable));
    if (ec) break;
    dropped += n;
  }
}

asio::awaitable<void> serve_connection(std::shared_ptr<Connection> connection, std::shared_ptr<Context> context) {
  CloseOnExit close_on_exit{*connection};
  beast::tcp_stream& stream = connection->stream;
  const auto header_timeout = context->shared->config.header_read_timeout;
  for (;;) {
    // A fresh parser per request: one keeps its state (and limits) from the last.
    http::HeadParser head;
    head.header_limit(kReadBufferBytes);
    // Beast's default body limit would fail a large Content-Length while reading the
    // head, before anything could answer; the endpoints read bodies under their own.
    head.body_limit(boost::none);
    if (connection->closing) co_return;
    connection->waits_for(Phase::head);
    stream.expires_after(header_timeout);
    auto [ec, n] = co_await beast_http::async_read_header(stream, connection->buffer, head,
                                                          asio::as_tuple(asio::use_awaitable));
    if (ec || connection->closing || !goes_on(*connection)) co_return;
    connection->had_request = true;
    stream.expires_never();

    const auto& request = head.get();
    const bool no_body = head.is_done();
    const bool keep_alive = request.keep_alive();
    const bool head_only = request.method() == beast_http::verb::head;
    const bool may_call_host = request.method() == beast_http::verb::post;

    std::optional<http::Handled> handled;
    if (may_call_host) {
      // The handler's wait is given up when the client leaves meanwhile.
      auto handling = http::handle(context, stream, connection->buffer, head);
      auto watching = watch_gone(stream.socket());
      auto first = co_await (std::move(handling) || std::move(watching));
      if (first.index() == 1) co_return;
      handled = std::move(std::get<0>(first));
    } else {
      auto handling = http::handle(context, stream, connection->buffer, head);
      handled = co_await std::move(handling);
    }

    if (handled->authenticated) connection->authenticated = true;
    // An unread body must never be taken for the next request.
    const bool reusable = keep_alive && (no_body || handled->read_to_end) && !connection->closing;
    http::Response& response = handled->response;
    response.keep_alive(reusable);
    if (head_only) response.body().clear();  // its Content-Length still says what GET would send
    connection->waits_for(Phase::writing);
    stream.expires_after(kWriteLimit);
    auto [write_error, written] =
        co_await beast_http::async_write(stream, response, asio::as_tuple(asio::use_awaitable));
    if (write_error || !goes_on(*connection)) co_return;
    if (!reusable) {
      connection->waits_for(Phase::lingering);
      co_await linger_close(*connection);
      co_return;
    }
  }
}

// A connection is released on its own strand only: its task's last steps (after the
// completion handler ran) still use the cancellation state that lives in the connection,
// and the strand runs a later handler only once those steps are over.
void release_on_strand(std::shared_ptr<Connection> connection) {
  Strand strand = connection->strand;
  asio::post(strand, [connection = std::move(connection)]() mutable { connection.reset(); });
}

void launch(const std::shared_ptr<AcceptLoop>& loop, int fd) {
  Strand strand = asio::make_strand(loop->workers->io);
  tcp::socket socket(strand);
  boost::system::error_code ec;
  socket.assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  std::weak_ptr<AcceptLoop> weak = loop;
  auto connection = std::make_shared<Connection>(strand, std::move(socket), weak);
  Connection* key = connection.get();
  loop->connections.emplace(key, connection);
  --loop->permits;
  auto task = serve_connection(connection, loop->context);
  asio::co_spawn(strand, std::move(task),
                 asio::bind_cancellation_slot(connection->cancel.slot(), [weak, key](std::exception_ptr) {
                   post_to_loop(weak, [key](AcceptLoop& alive) {
                     auto found = alive.connections.find(key);
                     if (found == alive.connections.end()) return;
                     release_on_strand(std::move(found->second));
                     alive.connections.erase(found);
                     if (alive.yielding == key) alive.yielding = nullptr;
                     ++alive.permits;
                     alive.nudge();
                   });
                 }));
}

// Waits until no connection is left or `deadline` passes; true when none is left.
asio::awaitable<bool> drained_by(AcceptLoop& loop, Clock::time_point deadline) {
  while (!loop.connections.empty()) {
    if (Clock::now() >= deadline) co_return false;
    loop.wake.expires_at(deadline);
    co_await loop.wake.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  co_return true;
}

asio::awaitable<void> shut_down(std::shared_ptr<AcceptLoop> loop) {
  boost::system::error_code ignored;
  loop->acceptor.close(ignored);
  // Every connection hears of the shutdown as the loop does: idle ones close at once,
  // busy ones finish their request first.
  for (const auto& [key, connection] : loop->connections)
    asio::post(connection->strand, [connection] {
      connection->closing = true;
      if (connection->phase == Phase::head) stop_waiting(*connection);
    });
  if (loop->stopped) loop->stopped->set_value();
  loop->stopped.reset();
  if (!co_await drained_by(*loop, Clock::now() + kDrainLimit)) {
    for (const auto& [key, connection] : loop->connections)
      asio::post(connection->strand, [connection] { connection->cancel.emit(asio::cancellation_type::terminal); });
    if (!co_await drained_by(*loop, Clock::now() + kCancelGrace)) loop->workers->io.stop();
  }
  for (auto& [key, connection] : loop->connections) release_on_strand(std::move(connection));
  loop->connections.clear();
  loop->context.reset();
}

struct Candidate {
  Connection* connection = nullptr;
  Clock::time_point since;
};

// The connection to yield first, or none.
Candidate first_to_yield(const AcceptLoop& loop) {
  Candidate found;
  std::uint64_t lowest = kKeepsItsSlot;
  for (const auto& [key, connection] : loop.connections) {
    std::uint64_t rank = connection->yield_rank.load();
    if (rank < lowest) {
      lowest = rank;
      found.connection = key;
    }
  }
  found.since = since_of(lowest);
  return found;
}

// Asks a connection to give its slot up if the server still waits on its client; it ends
// then, or tells the loop it has declined.
void ask_to_yield(std::shared_ptr<Connection> connection) {
  Strand strand = connection->strand;
  asio::post(strand, [connection = std::move(connection)] {
    // A closed socket: the connection is ending anyway, and its end frees the slot.
    if (!connection->stream.socket().is_open()) return;
    if (connection->yield_rank.load() == kKeepsItsSlot) return declined_to_yield(*connection);
    connection->asked_to_yield = true;
    stop_waiting(*connection);
  });
}

// Whether a client waits in the backlog now. The listener's own wait hears only of
// clients that arrive after it began: one that came while the loop was doing something
// else would wait for the next to arrive.
bool client_waiting(int listener) {
  pollfd ready{listener, POLLIN, 0};
  return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
}

// Every slot is taken. A client waiting in the backlog gets the slot of the first
// connection to yield (see Standing), once the server has waited kYieldAfter on that one's
// client, so connections without a token that send nothing, trickle, don't read their
// answers or linger can't keep real clients out, and the backlog keeps draining; a
// server without such a client keeps its connections as they are. When every connection
// is busy with a request or kept alive by a client with a token, the client waits for
// one to end.
asio::awaitable<void> make_room(AcceptLoop& loop) {
  if (loop.yielding) {
    // Until it has ended or declined; both nudge.
    co_await loop.wake.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return;
  }
  boost::system::error_code ec;
  if (!client_waiting(loop.acceptor.native_handle())) {
    // Until a client waits, or a nudge (a freed slot, shutdown) cancels the wait.
    loop.awaiting_listener = true;
    std::tie(ec) = co_await loop.acceptor.async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
    loop.awaiting_listener = false;
    if (loop.shutdown || loop.permits > 0 || ec == asio::error::operation_aborted) co_return;
  }
  Candidate victim = ec ? Candidate{} : first_to_yield(loop);
  if (!victim.connection || Clock::now() - victim.since < kYieldAfter) {
    // All busy (or the listener failed), or none has waited long enough: look again
    // then, or at the next nudge.
    loop.wake.expires_at(victim.connection ? victim.since + kYieldAfter : Clock::now() + kAcceptPause);
    co_await loop.wake.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return;
  }
  loop.yielding = victim.connection;
  ask_to_yield(loop.connections.at(victim.connection));
}

asio::awaitable<void> serve(std::shared_ptr<AcceptLoop> loop) {
  const int listener = loop->acceptor.native_handle();
  for (;;) {
    loop->wake.expires_at(Clock::time_point::max());
    if (loop->shutdown) break;
    if (loop->permits == 0) {
      co_await make_room(*loop);
      continue;
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // accept4 rather than Asio's accept: the accepted socket must be close-on-exec from
    // its first instant, and Asio sets neither that nor non-blocking.
    int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) {
        // Until a connection arrives, or a nudge (shutdown, a freed permit) cancels the wait.
        loop->awaiting_listener = true;
        co_await loop->acceptor.async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
        loop->awaiting_listener = false;
        continue;
      }
      if (error == EINTR || error == ECONNABORTED) continue;
      // Out of descriptors or memory: try again shortly; the loop never ends of it.
      asio::steady_timer pause(loop->io, kAcceptPause);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    if (!is_loopback(peer)) {
      ::close(fd);
      continue;
    }
    int on = 1;
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    launch(loop, fd);
  }
  co_await shut_down(loop);
}

std::expected<std::pair<int, std::uint16_t>, int> open_listener(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(errno);
  auto fail = [fd] {
    int error = errno;
    ::close(fd);
    return std::unexpected(error);
  };
  int on = 1;
  if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return fail();
  if (::listen(fd, kBacklog) != 0) return fail();
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return fail();
  return std::pair{fd, ntohs(bound.sin_port)};
}

}  // namespace

Running::Running(std::shared_ptr<AcceptLoop> loop, std::uint16_t port, std::future<void> stopped)
    : loop_(std::move(loop)), port_(port), stopped_(std::move(stopped)) {}

Running::~Running() { signal(); }

void Running::signal() {
  if (!loop_) return;
  post_to_loop(loop_, [](AcceptLoop& loop) {
    loop.shutdown = true;
    loop.nudge();
  });
}

void Running::stop() {
  std::future<void> stopped = std::move(stopped_);
  signal();
  // Ends when the listener is closed, or when the loop has gone without saying so.
  if (stopped.valid()) stopped.wait_for(kStopWait);
  loop_.reset();
}

std::expected<std::unique_ptr<Running>, LocalServerError> start_server(std::shared_ptr<Shared> shared,
                                                                       std::uint16_t port) {
  auto listener = open_listener(port);
  if (!listener) return std::unexpected(LocalServerError::portUnavailable(port, os_error_text(listener.error())));
  auto [fd, bound] = *listener;

  auto loop = std::make_shared<AcceptLoop>();
  boost::system::error_code ec;
  if (int fault = testing::registration_fault.load())
    ec.assign(fault, boost::system::system_category());
  else
    loop->acceptor.assign(tcp::v4(), fd, ec);
  if (ec) {
    ::close(fd);
    return std::unexpected(LocalServerError::internal(os_error_text(ec.value())));
  }
  loop->context = std::make_shared<Context>(Context{std::move(shared), bound});
  loop->stopped.emplace();
  std::future<void> stopped = loop->stopped->get_future();

  try {
    for (int i = 0; i < 2; ++i)
      std::thread([workers = loop->workers] {
        set_thread_name(kThreadName);
        workers->io.run();
      }).detach();
    std::thread([loop] {
      set_thread_name(kThreadName);
      asio::co_spawn(loop->io, serve(loop), asio::detached);
      loop->io.run();
      // Whatever is still on the workers finishes by itself; nobody waits for it.
      loop->workers->guard.reset();
    }).detach();
  } catch (const std::system_error& error) {
    loop->workers->guard.reset();
    boost::system::error_code ignored;
    loop->acceptor.close(ignored);
    return std::unexpected(LocalServerError::internal(os_error_text(error.code().value())));
  }
  return std::make_unique<Running>(std::move(loop), bound, std::move(stopped));
}

}  // namespace zembrot::local_server
