/*
 * Runs a web sign-in through the session callable given to the constructor and returns the
 * callback text it yields. A failure of that session leaves as whatever
 * AuthError::fromWebAuthenticationError makes of it. The session error type fixes its message when
 * it is built.
 */
#include <boost/asio/use_awaitable.hpp>

#include "zembrot/kit/web_authenticators.h"

namespace asio = boost::asio;

namespace zembrot::kit {

namespace {

std::string describe(WebAuthenticationSessionError::Code code) {
  switch (code) {
    case WebAuthenticationSessionError::Code::canceledLogin:
      return "The operation couldn't be completed. (web authentication session error 1: the "
             "user cancelled the login.)";
    case WebAuthenticationSessionError::Code::presentationContextNotProvided:
      return "The operation couldn't be completed. (web authentication session error 2: no "
             "presentation context was provided.)";
    case WebAuthenticationSessionError::Code::presentationContextInvalid:
      return "The operation couldn't be completed. (web authentication session error 3: the "
             "presentation context is invalid.)";
  }
  // Reached only by a value that matches none of the cases; without it the function would run off
  // its end.
  return "The operation couldn't be completed. (web authentication session error)";
}

}  // namespace

WebAuthenticationSessionError::WebAuthenticationSessionError(Code code)
    : code_(code), description_(describe(code)) {}

ViewWebAuthenticator::ViewWebAuthenticator(Session session_, BrowserSession browserSession_)
    : session(std::move(session_)), browserSession(browserSession_) {}

asio::awaitable<std::string> ViewWebAuthenticator::authenticate(URL url,
                                                                std::string callbackScheme) {
  std::exception_ptr failure;
  try {
    co_return co_await session(std::move(url), std::move(callbackScheme), browserSession);
  } catch (...) {
    // Holds the exception beyond the handler, so that it can be translated after the try block;
    // success has already returned by then.
    failure = std::current_exception();
  }
  throw AuthError::fromWebAuthenticationError(failure);
}

}  // namespace zembrot::kit
