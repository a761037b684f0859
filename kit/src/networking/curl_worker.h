#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "networking/curl_transfer.h"

namespace zembrot::kit {

class CurlTransport::Worker {
 public:
  Worker();
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts the transfer; after stop() it completes at once as cancelled.
  void submit(std::shared_ptr<curl::Transfer> transfer);
  // Makes the thread look at cancellation flags now.
  void wake();
  // Ends every running transfer as cancelled and joins the thread.
  void stop();

 private:
  void run();
  static void finish(curl::Transfer& transfer, curl::Outcome outcome);

  CURLM* multi_ = nullptr;
  std::mutex lock_;
  std::vector<std::shared_ptr<curl::Transfer>> incoming_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zembrot::kit
