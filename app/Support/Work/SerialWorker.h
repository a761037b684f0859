#pragma once
// Runs tasks one after another, in the order they were posted, on a thread of its own, so
// that the main thread never waits on a disk, a slow peer or a scan of the processes. The
// thread sleeps while there is nothing to do.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class SerialWorker {
 public:
  // `name` names the thread (15 bytes at most are kept).
  explicit SerialWorker(std::string name);
  // Runs what is still queued, then ends the thread.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Any thread. A task that throws is logged and the next one runs.
  void post(std::function<void()> task);
  // Waits until every task posted before has run. Never from a task.
  void flush();

 private:
  void run();

  std::string name_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> tasks_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread thread_;
};
