/*
 * `post` queues tasks under `lock_` for the one thread in `run`; `changed_` wakes that thread for
 * work or the end, and `flush` when a task is done.
 */
#include "SerialWorker.h"

#include <zembrot/thread_name.h>

#include <exception>

#include "Log.h"

SerialWorker::SerialWorker(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { run(); });
}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void SerialWorker::post(std::function<void()> task) {
  {
    std::lock_guard guard(lock_);
    tasks_.push_back(std::move(task));
  }
  changed_.notify_all();
}

void SerialWorker::flush() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [this] { return tasks_.empty() && !busy_; });
}

void SerialWorker::run() {
  zembrot::set_thread_name(name_);
  std::unique_lock guard(lock_);
  while (true) {
    changed_.wait(guard, [this] { return !tasks_.empty() || stopping_; });
    // Empty here means stopping: what was queued before still runs first.
    if (tasks_.empty()) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Set before unlocking, or `flush` would see an empty queue while the task still runs.
    busy_ = true;
    // Unlocked, so that a task may itself post.
    guard.unlock();
    try {
      task();
    } catch (const std::exception& error) {
      Log::pello().error(std::string("Background task failed: ") + error.what());
    }
    guard.lock();
    busy_ = false;
    changed_.notify_all();
  }
}
