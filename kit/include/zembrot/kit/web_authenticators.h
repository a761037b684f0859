#pragma once
// The browser steps of the sign-in.
//
// On Linux the sign-in pages open in the user's browser, and the account service's
// redirect to the custom scheme comes back through the desktop: the scheme's
// x-scheme-handler entry starts the application, which hands the address to the running
// instance, which delivers it to its `CallbackSource`.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zembrot/kit/auth.h"
#include "zembrot/kit/url.h"

namespace zembrot::kit {

// A failure of a web-authentication session, by its code.
class WebAuthenticationSessionError : public std::exception {
 public:
  enum class Code { canceledLogin = 1, presentationContextNotProvided = 2, presentationContextInvalid = 3 };

  explicit WebAuthenticationSessionError(Code code);
  Code code() const { return code_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  Code code_;
  std::string description_;
};

// Where callback addresses arrive. Every subscription sees every address delivered while
// it exists, in order; nothing is kept for subscriptions made later.
class CallbackSource {
 public:
  class Subscription;

  CallbackSource();

  // Hands an address to every current subscription. From any thread.
  void deliver(std::string uri);

  std::shared_ptr<Subscription> subscribe();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

class CallbackSource::Subscription
    : public std::enable_shared_from_this<CallbackSource::Subscription> {
 public:
  ~Subscription();

  // The next address delivered (or the failure handed to `fail`), oldest first. A
  // cancelled wait fails with `AuthError::cancelled()`. One wait at a time.
  boost::asio::awaitable<std::string> next();

  // Queues a failure: the wait that would take the next address fails with it instead.
  void fail(std::exception_ptr failure);

  struct Pending;

 private:
  friend class CallbackSource;
  Subscription() = default;
  void push(std::string uri, std::exception_ptr failure);

  std::mutex lock_;
  std::deque<std::pair<std::string, std::exception_ptr>> items_;
  std::unique_ptr<Pending> pending_;
  std::uint64_t generation_ = 0;
};

// The sign-in in the user's browser.
class SystemWebAuthenticator final : public WebAuthenticator {
 public:
  // Opens `url` in a browser; true when the opener started and finished successfully.
  using Opener = std::function<boost::asio::awaitable<bool>(std::string url)>;

  // Runs `program` (looked up on PATH) with the address as its one argument, without a
  // shell, and waits for it to exit; only an exit status of 0 counts as opened.
  static Opener commandOpener(std::string program);

  // The default opener is commandOpener("xdg-open").
  explicit SystemWebAuthenticator(std::shared_ptr<CallbackSource> callbackSource,
                                  Opener opener = commandOpener("xdg-open"));

  // Subscribes to the callback source, then opens `url`; answers the first address whose
  // scheme equals `callbackScheme` ignoring case, and ignores every other. Fails with
  // `browserUnavailable` when the opener fails, and `cancelled` when the caller cancels.
  // There is no time-out: a closed tab cannot be seen, so the caller offers a way out.
  boost::asio::awaitable<std::string> authenticate(URL url, std::string callbackScheme) override;

 private:
  std::shared_ptr<CallbackSource> callbackSource_;
  Opener opener_;
};

// The browser-session preference of a session handed in from a view.
enum class BrowserSession { shared, ephemeral };

// A browser step over a session function handed in by the caller (a view that owns the
// sign-in presentation).
class ViewWebAuthenticator final : public WebAuthenticator {
 public:
  using Session = std::function<boost::asio::awaitable<std::string>(
      URL url, std::string callbackScheme, BrowserSession browserSession)>;

  ViewWebAuthenticator(Session session, BrowserSession browserSession);

  // The session's answer; any failure of it becomes
  // `AuthError::fromWebAuthenticationError` of that failure.
  boost::asio::awaitable<std::string> authenticate(URL url, std::string callbackScheme) override;

  const Session session;
  const BrowserSession browserSession;
};

}  // namespace zembrot::kit
