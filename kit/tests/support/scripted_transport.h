#pragma once
// A transport that records every request and answers each from a script, for the sign-in
// tests that need no socket.

#include <boost/asio/awaitable.hpp>

#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "zembrot/kit.h"

namespace zembrot::kit::testing {

class ScriptedTransport final : public HTTPTransport {
 public:
  using Answer = std::expected<HTTPResult, URLError>;

  static Answer json(int status, std::string_view body) {
    HTTPResult result;
    result.data = bytesOf(body);
    result.response.statusCode = status;
    result.response.headerFields = {{"Content-Type", "application/json"}};
    return result;
  }

  // Answers queued in order; with none left, a request fails with `cannotConnectToHost`.
  void enqueue(Answer answer) {
    std::lock_guard guard(lock_);
    answers_.push_back(std::move(answer));
  }

  std::vector<URLRequest> requests() const {
    std::lock_guard guard(lock_);
    return requests_;
  }

  boost::asio::awaitable<Answer> send(URLRequest request) override {
    std::lock_guard guard(lock_);
    requests_.push_back(std::move(request));
    if (answers_.empty()) co_return std::unexpected(URLError{URLError::Code::cannotConnectToHost});
    Answer answer = std::move(answers_.front());
    answers_.pop_front();
    co_return answer;
  }

 private:
  mutable std::mutex lock_;
  std::deque<Answer> answers_;
  std::vector<URLRequest> requests_;
};

// A clock the test sets.
struct ManualClock {
  std::shared_ptr<Date> time = std::make_shared<Date>(dateFromReferenceInterval(800'000'000));
  void advance(double seconds) { *time += Seconds(seconds); }
  ZembrotAuth::Clock function() const {
    return [time = time] { return *time; };
  }
};

inline ZembrotConfiguration testConfiguration(std::string_view apiBase) {
  return ZembrotConfiguration(*URL::parse(apiBase), "pello", "pello-test",
                              *URL::parse("zembrot-pello:/oauth/callback"),
                              ZembrotConfiguration::defaultScopes(), std::string("S"));
}

}  // namespace zembrot::kit::testing
