/*
 * Runs the transfers on one thread around a libcurl multi handle. submit() queues a transfer under
 * the lock and wakes the thread; run() takes the queue, drives the transfers and passes each
 * outcome to the transfer's callback. The lock covers the queue, the stop flag and the starting of
 * the thread, while the table of active transfers belongs to run() alone. Callbacks are called
 * with the lock released, so one may submit another request.
 */
#include "api/network.h"

#include <chrono>
#include <map>
#include <system_error>

#include "zembrot/thread_name.h"

namespace pello::api {

namespace {

// While transfers run the thread looks at them at least this often, so that the read
// time-out (kept by the progress callback) is noticed on a silent connection.
constexpr int kActivePollMs = 100;
// With nothing to do it sleeps until woken by a new request or the shutdown.
constexpr int kIdlePollMs = 60'000;

void finish(curl::Transfer& transfer, Outcome outcome) {
  if (auto done = std::move(transfer.done)) done(std::move(outcome));
}

}  // namespace

std::expected<std::shared_ptr<Network>, std::string> Network::create() {
  curl::initialise();
  CURLM* multi = curl_multi_init();
  if (!multi) return std::unexpected(std::string("the HTTP client can't be set up: out of memory"));
  return std::shared_ptr<Network>(new Network(multi));
}

// The flag is set before the wake-up, or the thread could go back to sleep for up to a minute and
// hold up the join. The multi handle is freed last, once the thread can no longer use it.
Network::~Network() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  if (thread_.joinable()) thread_.join();
  for (auto& transfer : incoming_) finish(*transfer, std::unexpected(std::string("the HTTP client was shut down")));
  curl_multi_cleanup(multi_);
}

void Network::submit(std::shared_ptr<curl::Transfer> transfer) {
  std::string failure;
  {
    std::lock_guard guard(lock_);
    if (stopping_) {
      failure = "the HTTP client was shut down";
    } else {
      // Checked under the lock, so two first requests can't both start a thread. After a failed
      // start the next request tries again.
      if (!thread_.joinable()) {
        try {
          thread_ = std::thread([this] { run(); });
        } catch (const std::system_error& e) {
          failure = std::string("the network thread can't be started: ") + e.what();
        }
      }
      if (failure.empty()) {
        incoming_.push_back(std::move(transfer));
        // A wake-up sent while the thread isn't polling makes its next poll return at once, so
        // none is lost.
        curl_multi_wakeup(multi_);
        return;
      }
    }
  }
  finish(*transfer, std::unexpected(std::move(failure)));
}

void Network::run() {
  zembrot::set_thread_name("zembrot-pello");
  std::map<CURL*, std::shared_ptr<curl::Transfer>> active;
  auto retire = [&](std::map<CURL*, std::shared_ptr<curl::Transfer>>::iterator it, Outcome outcome) {
    // Keeps the transfer alive past the erase, until its handle has left the multi handle and its
    // callback has run.
    std::shared_ptr<curl::Transfer> transfer = std::move(it->second);
    active.erase(it);
    curl_multi_remove_handle(multi_, transfer->easy);
    finish(*transfer, std::move(outcome));
  };

  for (;;) {
    std::vector<std::shared_ptr<curl::Transfer>> fresh;
    bool stopping;
    {
      std::lock_guard guard(lock_);
      fresh.swap(incoming_);
      stopping = stopping_;
    }
    for (auto& transfer : fresh) {
      if (stopping) {
        finish(*transfer, std::unexpected(std::string("the HTTP client was shut down")));
      } else if (CURLMcode code = curl_multi_add_handle(multi_, transfer->easy); code != CURLM_OK) {
        finish(*transfer, std::unexpected(std::string(curl_multi_strerror(code))));
      } else {
        active.emplace(transfer->easy, std::move(transfer));
      }
    }
    if (stopping) {
      while (!active.empty()) retire(active.begin(), std::unexpected(std::string("the HTTP client was shut down")));
      return;
    }

    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto it = active.find(message->easy_handle);
      if (it == active.end()) continue;
      // Worked out before retire(), because removing the handle invalidates the message.
      Outcome result = curl::outcome(*it->second, message->data.result);
      retire(it, std::move(result));
    }
    curl_multi_poll(multi_, nullptr, 0, active.empty() ? kIdlePollMs : kActivePollMs, nullptr);
  }
}

}  // namespace pello::api
