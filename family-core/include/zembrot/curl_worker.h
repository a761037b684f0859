#pragma once
// One thread that runs libcurl transfers on a multi handle, whose connection cache is
// the pool of every transfer handed to it. The engine's backend client and the kit's
// transport each keep one and differ only in how they build a request and read what
// comes back.
//
// What the worker does for every transfer: its sockets close on exec (a child started
// by any thread never inherits a connection), a transfer can be cancelled or woken from
// any thread, a transfer's own clocks (a read time-out, a turn it asked for) are looked
// at on time, and pooled connections are closed once nothing has run for a while.
//
// The thread starts with the first transfer, so building a worker starts nothing, and
// ends when the worker is stopped or destroyed; transfers still running then end as
// `stopped`.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <string>

namespace zembrot::curl {

using Clock = std::chrono::steady_clock;

// libcurl's one-time global set-up; safe from any thread, any number of times.
void initialise();

// How the worker ended a transfer.
struct Ending {
  enum class Kind {
    finished,   // curl is done with it; `code` says how
    cancelled,  // `Worker::cancel`
    expired,    // its `deadline` passed
    stopped,    // the worker stopped (or was stopped before the transfer could start)
    refused,    // it could not be started; `detail` says why
  };
  Kind kind = Kind::finished;
  CURLcode code = CURLE_OK;
  std::string detail;
};

class Worker;

// One request on its way: the easy handle and what its owner keeps beside it. The
// owner sets the handle's options before handing it over; the worker adds its own
// socket options and touches nothing else.
class Transfer {
 public:
  Transfer();  // easy() is null when curl is out of memory
  virtual ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  CURL* easy() const { return easy_; }

  // On the worker thread, between curl's turns: when the transfer's own clock runs
  // out. From then on the worker ends it as `expired`. Never, by default.
  virtual Clock::time_point deadline() const { return Clock::time_point::max(); }

  // On the worker thread, after `Worker::nudge`: the owner's chance to act on the
  // handle (resume a paused transfer, say), which only this thread may touch.
  virtual void nudged() {}

  // On the worker thread, between curl's turns: when the owner wants a turn of its own
  // (`on_due`) whether or not anything arrives, say to pass on what it holds back. Never,
  // by default.
  virtual Clock::time_point due() const { return Clock::time_point::max(); }
  virtual void on_due() {}

  // On the worker thread, exactly once (or on the submitting thread when the worker
  // can't take the transfer). The handle is no longer attached to the multi handle.
  virtual void finish(Ending ending) = 0;

 private:
  friend class Worker;
  CURL* easy_ = nullptr;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> nudged_{false};
};

class Worker {
 public:
  struct Options {
    // The thread's name (Linux keeps 15 bytes).
    std::string thread_name = "zembrot";
    // Pooled connections are closed once no transfer has run for this long.
    std::chrono::milliseconds idle_connection_close{std::chrono::seconds(90)};
  };

  // The error is the client library's description of why it can't be set up.
  static std::expected<std::shared_ptr<Worker>, std::string> create(Options options);
  // Stops the worker (see `stop`).
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts the transfer; its `finish` is called when it ends (at once, on this thread,
  // when the worker has stopped or its thread can't be started).
  void submit(std::shared_ptr<Transfer> transfer);

  // Any thread: the transfer ends as `cancelled` soon (unless it ends otherwise first).
  void cancel(Transfer& transfer);
  // Any thread: the transfer's `nudged` runs on the worker thread soon.
  void nudge(Transfer& transfer);

  // Ends every transfer as `stopped` and waits for the thread. Later submissions end
  // at once as `stopped`. Safe to call more than once.
  void stop();

  class Loop;

 private:
  explicit Worker(std::shared_ptr<Loop> loop) : loop_(std::move(loop)) {}
  std::shared_ptr<Loop> loop_;
};

}  // namespace zembrot::curl
