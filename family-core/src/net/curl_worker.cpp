#include "zembrot/curl_worker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "zembrot/thread_name.h"

namespace zembrot::curl {

namespace {

// While transfers run the thread looks at their clocks at least this often.
constexpr std::chrono::milliseconds kActiveWait{1000};
// With nothing to do it sleeps until woken, or until the pool is due to be closed.
constexpr std::chrono::milliseconds kIdleWait{60'000};

// Every socket curl opens for a connection is created close-on-exec in one step, so a
// child started by another thread at that moment can't inherit it either.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::set<int> open_descriptors() {
  std::set<int> found;
  DIR* folder = ::opendir("/proc/self/fd");
  if (!folder) return found;
  const int own = ::dirfd(folder);  // free again once the listing is closed
  while (dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (int fd = std::atoi(entry->d_name); fd != own) found.insert(fd);
  }
  ::closedir(folder);
  return found;
}

bool is_local_socket(int fd) {
  int domain = 0;
  socklen_t length = sizeof domain;
  return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 && domain == AF_UNIX;
}

// A multi handle whose wake-up socket pair closes on exec. curl makes that pair inside
// curl_multi_init without the flag and offers no hook for it, so the new local sockets
// are found by looking at the descriptor table around the call. A local socket another
// thread opens at that very moment may get the flag too, which nothing here relies on
// being without: every child is started with descriptors above 2 closed.
CURLM* make_multi() {
  std::set<int> before = open_descriptors();
  CURLM* multi = curl_multi_init();
  if (!multi) return nullptr;
  for (int fd : open_descriptors()) {
    if (before.contains(fd) || !is_local_socket(fd)) continue;
    int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0 && !(flags & FD_CLOEXEC)) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
  return multi;
}

}  // namespace

void initialise() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Transfer::Transfer() {
  initialise();
  easy_ = curl_easy_init();
}

Transfer::~Transfer() {
  if (easy_) curl_easy_cleanup(easy_);
}

class Worker::Loop {
 public:
  Loop(Options options, CURLM* multi) : options_(std::move(options)), multi_(multi) {}
  ~Loop() {
    if (multi_) curl_multi_cleanup(multi_);
  }

  void submit(std::shared_ptr<Loop> self, std::shared_ptr<Transfer> transfer);
  void wake() {
    std::lock_guard guard(lock_);
    curl_multi_wakeup(multi_);
  }
  void stop();

 private:
  using Active = std::map<CURL*, std::shared_ptr<Transfer>>;

  void run();
  void retire(Active& active, Active::iterator it, Ending ending);
  void close_pool();
  std::chrono::milliseconds wait_time(const Active& active, Clock::time_point now) const;

  const Options options_;
  std::mutex lock_;
  CURLM* multi_;  // replaced only by the thread, under the lock
  std::vector<std::shared_ptr<Transfer>> incoming_;
  bool stopping_ = false;
  std::thread thread_;
  // The thread's own bookkeeping.
  Clock::time_point last_run_{};
  bool pooled_ = false;
};

void Worker::Loop::submit(std::shared_ptr<Loop> self, std::shared_ptr<Transfer> transfer) {
  Ending refusal{.kind = Ending::Kind::stopped, .code = CURLE_OK, .detail = {}};
  {
    std::lock_guard guard(lock_);
    if (!stopping_) {
      if (!thread_.joinable()) {
        try {
          // The thread owns the loop too: should the last owner of the worker let go on
          // the thread itself, the loop outlives that turn.
          thread_ = std::thread([self = std::move(self)] { self->run(); });
        } catch (const std::system_error& e) {
          refusal = Ending{.kind = Ending::Kind::refused, .code = CURLE_OK,
                           .detail = std::string("the network thread can't be started: ") + e.what()};
        }
      }
      if (thread_.joinable()) {
        incoming_.push_back(std::move(transfer));
        curl_multi_wakeup(multi_);
        return;
      }
    }
  }
  transfer->finish(std::move(refusal));
}

void Worker::Loop::stop() {
  std::thread thread;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    curl_multi_wakeup(multi_);
    thread = std::move(thread_);
  }
  if (!thread.joinable()) return;
  if (thread.get_id() == std::this_thread::get_id()) {
    thread.detach();  // called from a transfer's finish: the loop ends after this turn
  } else {
    thread.join();
  }
}

void Worker::Loop::retire(Active& active, Active::iterator it, Ending ending) {
  std::shared_ptr<Transfer> transfer = std::move(it->second);
  active.erase(it);
  curl_multi_remove_handle(multi_, transfer->easy());
  transfer->finish(std::move(ending));
}

// A new multi handle in place of the old one, whose cleanup closes every pooled
// connection. Only called with no transfer attached.
void Worker::Loop::close_pool() {
  CURLM* fresh = make_multi();
  if (!fresh) return;  // keep the old pool; the next idle turn tries again
  CURLM* old;
  {
    std::lock_guard guard(lock_);
    old = std::exchange(multi_, fresh);
    // A submission since the thread last looked woke the old handle, whose wake-up goes
    // with it: the next wait would sleep through the work already waiting.
    if (!incoming_.empty() || stopping_) curl_multi_wakeup(fresh);
  }
  curl_multi_cleanup(old);
  pooled_ = false;
}

std::chrono::milliseconds Worker::Loop::wait_time(const Active& active, Clock::time_point now) const {
  using std::chrono::milliseconds;
  if (active.empty()) {
    if (!pooled_) return kIdleWait;
    auto left = std::chrono::ceil<milliseconds>(last_run_ + options_.idle_connection_close - now);
    return std::clamp(left, milliseconds(1), kIdleWait);
  }
  milliseconds wait = kActiveWait;
  for (const auto& [easy, transfer] : active)
    for (Clock::time_point due : {transfer->deadline(), transfer->due()}) {
      if (due == Clock::time_point::max()) continue;
      wait = std::clamp(std::chrono::ceil<milliseconds>(due - now), milliseconds(1), wait);
    }
  return wait;
}

void Worker::Loop::run() {
  set_thread_name(options_.thread_name);
  Active active;

  for (;;) {
    std::vector<std::shared_ptr<Transfer>> fresh;
    bool stopping;
    {
      std::lock_guard guard(lock_);
      fresh.swap(incoming_);
      stopping = stopping_;
    }
    for (auto& transfer : fresh) {
      CURL* easy = transfer->easy();
      if (stopping) {
        transfer->finish(Ending{.kind = Ending::Kind::stopped, .code = CURLE_OK, .detail = {}});
        continue;
      }
      CURLMcode code = CURLM_BAD_EASY_HANDLE;
      if (easy) {
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, open_socket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, nullptr);
        code = curl_multi_add_handle(multi_, easy);
      }
      if (code != CURLM_OK) {
        transfer->finish(Ending{.kind = Ending::Kind::refused, .code = CURLE_OK,
                                .detail = curl_multi_strerror(code)});
      } else {
        active.emplace(easy, std::move(transfer));
      }
    }
    if (stopping) {
      while (!active.empty())
        retire(active, active.begin(), Ending{.kind = Ending::Kind::stopped, .code = CURLE_OK, .detail = {}});
      return;
    }
    bool ran = !active.empty();

    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto it = active.find(message->easy_handle);
      if (it == active.end()) continue;
      CURLcode result = message->data.result;
      retire(active, it, Ending{.kind = Ending::Kind::finished, .code = result, .detail = {}});
    }

    // Cancellations, nudges and clocks are looked at after curl has read what arrived,
    // so bytes already waiting in a socket count.
    auto now = Clock::now();
    for (auto it = active.begin(); it != active.end();) {
      auto next = std::next(it);
      Transfer& transfer = *it->second;
      if (transfer.cancelled_.load()) {
        retire(active, it, Ending{.kind = Ending::Kind::cancelled, .code = CURLE_OK, .detail = {}});
      } else if (now >= transfer.deadline()) {
        retire(active, it, Ending{.kind = Ending::Kind::expired, .code = CURLE_OK, .detail = {}});
      } else {
        if (transfer.nudged_.exchange(false)) transfer.nudged();
        if (now >= transfer.due()) transfer.on_due();
      }
      it = next;
    }

    if (ran) {
      last_run_ = now;
      pooled_ = true;
    }
    if (active.empty() && pooled_ && now - last_run_ >= options_.idle_connection_close) close_pool();

    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait_time(active, now).count()), nullptr);
  }
}

std::expected<std::shared_ptr<Worker>, std::string> Worker::create(Options options) {
  initialise();
  CURLM* multi = make_multi();
  if (!multi) return std::unexpected(std::string("the HTTP client can't be set up: out of memory"));
  return std::shared_ptr<Worker>(new Worker(std::make_shared<Loop>(std::move(options), multi)));
}

Worker::~Worker() { stop(); }

void Worker::submit(std::shared_ptr<Transfer> transfer) { loop_->submit(loop_, std::move(transfer)); }

void Worker::cancel(Transfer& transfer) {
  transfer.cancelled_.store(true);
  loop_->wake();
}

void Worker::nudge(Transfer& transfer) {
  transfer.nudged_.store(true);
  loop_->wake();
}

void Worker::stop() { loop_->stop(); }

}  // namespace zembrot::curl
