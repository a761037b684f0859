#pragma once
// The network thread: one libcurl multi handle shared by both of the backend's
// clients, whose connection cache is their pool. The thread starts with the first
// request, so building a backend starts nothing, and is joined when the last owner
// lets go; transfers still running then end with an error.

#include <curl/curl.h>

#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/transfer.h"

namespace pello::api {

class Network {
 public:
  // The error is the client library's description of why it can't be set up.
  static std::expected<std::shared_ptr<Network>, std::string> create();
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Starts the transfer; its `done` is called on the network thread when it ends (at
  // once, on this thread, when the network thread can't be started).
  void submit(std::shared_ptr<curl::Transfer> transfer);

 private:
  explicit Network(CURLM* multi) : multi_(multi) {}
  void run();

  CURLM* multi_;
  std::mutex lock_;
  std::vector<std::shared_ptr<curl::Transfer>> incoming_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace pello::api
