#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <thread>
#include <vector>

#include "zembrot/kit/web_authenticators.h"
#include "zembrot/text.h"

extern char** environ;

namespace asio = boost::asio;

namespace zembrot::kit {

namespace {

// The scheme of `uri` as written, when it starts with one.
std::optional<std::string_view> schemeOf(std::string_view uri) {
  std::size_t colon = uri.find_first_of(":/?#");
  if (colon == std::string_view::npos || colon == 0 || uri[colon] != ':') return std::nullopt;
  return uri.substr(0, colon);
}

pid_t spawnOpener(const std::string& program, const std::string& url) {
  std::vector<std::string> arguments = {program, url};
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener gets nothing of ours: no standard input and no inherited descriptor (curl's
  // sockets among them).
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  pid_t pid = -1;
  int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Should the wait below be abandoned (its io_context destroyed first), a thread of its
// own reaps the child, so that no zombie is left behind.
struct ReapWhenAbandoned {
  pid_t pid;
  bool reaped = false;
  ~ReapWhenAbandoned() {
    if (!reaped) std::thread([pid = pid] { waitForExit(pid); }).detach();
  }
};

// Waits for the child without holding a thread: a pidfd turns readable when it exits.
asio::awaitable<int> reap(pid_t pid) {
  ReapWhenAbandoned guard{pid};
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    asio::posix::stream_descriptor descriptor(co_await asio::this_coro::executor, pidfd);
    auto waiting = descriptor.async_wait(asio::posix::stream_descriptor::wait_read,
                                         asio::as_tuple(asio::use_awaitable));
    co_await std::move(waiting);
  }
  guard.reaped = true;
  co_return waitForExit(pid);
}

asio::awaitable<void> openInBackground(SystemWebAuthenticator::Opener opener, std::string url,
                                       std::shared_ptr<CallbackSource::Subscription> subscription) {
  bool opened = false;
  try {
    opened = co_await opener(std::move(url));
  } catch (...) {
    opened = false;
  }
  if (!opened) subscription->fail(std::make_exception_ptr(AuthError::browserUnavailable()));
}

}  // namespace

SystemWebAuthenticator::Opener SystemWebAuthenticator::commandOpener(std::string program) {
  return [program = std::move(program)](std::string url) -> asio::awaitable<bool> {
    pid_t pid = spawnOpener(program, url);
    if (pid < 0) co_return false;
    int status = co_await reap(pid);
    co_return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
}

SystemWebAuthenticator::SystemWebAuthenticator(std::shared_ptr<CallbackSource> callbackSource,
                                               Opener opener)
    : callbackSource_(std::move(callbackSource)), opener_(std::move(opener)) {}

asio::awaitable<std::string> SystemWebAuthenticator::authenticate(URL url,
                                                                  std::string callbackScheme) {
  // Subscribed before the browser opens, so that no callback can slip by.
  auto subscription = callbackSource_->subscribe();
  // The opener runs beside the wait: some browsers keep the opener running until the
  // browser quits, long after the callback came back. Its child is reaped either way.
  auto opening = openInBackground(opener_, url.absoluteString(), subscription);
  auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, std::move(opening), asio::detached);
  for (;;) {
    std::string uri = co_await subscription->next();
    auto scheme = schemeOf(uri);
    if (scheme && ascii_iequals(*scheme, callbackScheme)) co_return uri;
  }
}

}  // namespace zembrot::kit
