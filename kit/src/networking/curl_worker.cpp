// The thread that runs every transfer of one CurlTransport on a libcurl multi handle.
// Callers hand transfers over and go on; outcomes are delivered through each transfer's
// completion, which posts them back to the caller's executor.

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "networking/curl_transfer.h"
#include "networking/curl_worker.h"
#include "zembrot/thread_name.h"

namespace zembrot::kit {

using curl::Outcome;
using curl::Transfer;

CurlTransport::Worker::Worker() {
  curl::initialise();
  multi_ = curl_multi_init();
  thread_ = std::thread([this] { run(); });
}

CurlTransport::Worker::~Worker() {
  stop();
  curl_multi_cleanup(multi_);
}

void CurlTransport::Worker::submit(std::shared_ptr<Transfer> transfer) {
  {
    std::lock_guard guard(lock_);
    if (!stopping_) {
      incoming_.push_back(std::move(transfer));
      curl_multi_wakeup(multi_);
      return;
    }
  }
  finish(*transfer, std::unexpected(URLError{URLError::Code::cancelled}));
}

void CurlTransport::Worker::wake() { curl_multi_wakeup(multi_); }

void CurlTransport::Worker::stop() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  curl_multi_wakeup(multi_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void CurlTransport::Worker::finish(Transfer& transfer, Outcome outcome) {
  if (auto completion = std::move(transfer.completion)) completion->complete(std::move(outcome));
}

void CurlTransport::Worker::run() {
  set_thread_name("zembrot-kit");
  std::map<CURL*, std::shared_ptr<Transfer>> active;
  auto retire = [&](std::map<CURL*, std::shared_ptr<Transfer>>::iterator it, Outcome outcome) {
    std::shared_ptr<Transfer> transfer = it->second;
    curl_multi_remove_handle(multi_, transfer->easy);
    active.erase(it);
    finish(*transfer, std::move(outcome));
  };
  const Outcome cancelled = std::unexpected(URLError{URLError::Code::cancelled});

  for (;;) {
    std::vector<std::shared_ptr<Transfer>> fresh;
    bool stopping;
    {
      std::lock_guard guard(lock_);
      fresh.swap(incoming_);
      stopping = stopping_;
    }
    for (auto& transfer : fresh) {
      if (stopping) {
        finish(*transfer, cancelled);
      } else if (curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) {
        finish(*transfer, std::unexpected(URLError{URLError::Code::unknown}));
      } else {
        transfer->lastActivity = std::chrono::steady_clock::now();
        active.emplace(transfer->easy, transfer);
      }
    }
    if (stopping) {
      while (!active.empty()) retire(active.begin(), cancelled);
      return;
    }

    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      auto it = active.find(message->easy_handle);
      if (it == active.end()) continue;
      Outcome result = curl::outcome(*it->second, message->data.result);
      retire(it, std::move(result));
    }
    // A cancelled or idle transfer ends here even while curl has nothing to report for it.
    // Checked after curl has read what arrived, so bytes waiting in the socket count.
    auto now = std::chrono::steady_clock::now();
    for (auto it = active.begin(); it != active.end();) {
      auto next = std::next(it);
      if (it->second->cancelled.load()) {
        retire(it, cancelled);
      } else if (now - it->second->lastActivity >= it->second->idleLimit) {
        retire(it, std::unexpected(URLError{URLError::Code::timedOut}));
      }
      it = next;
    }

    // Sleep until curl has work, a caller wakes us, or the nearest idle limit is due.
    auto wait = std::chrono::milliseconds(1000);
    for (const auto& [easy, transfer] : active) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(transfer->lastActivity +
                                                               transfer->idleLimit - now);
      wait = std::clamp(left, std::chrono::milliseconds(1), wait);
    }
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }
}

}  // namespace zembrot::kit
