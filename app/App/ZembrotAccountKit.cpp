#include "ZembrotAccountKit.h"

#include <pthread.h>
#include <zembrot/kit/auth.h>
#include <zembrot/kit/device_key.h>
#include <zembrot/kit/web_authenticators.h>
#include <zembrot/kit/zembrot_client.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace kit = zembrot::kit;

namespace {

// How long quitting waits for the kit's work to wind down (a cancelled sign-in, a request
// in flight) before dropping what is left.
constexpr auto windDown = std::chrono::seconds(2);

// Runs `work` on the main thread from the event loop.
void onMainThread(std::function<void()> work) {
  QCoreApplication* application = QCoreApplication::instance();
  if (!application) return;
  QMetaObject::invokeMethod(application, std::move(work), Qt::QueuedConnection);
}

// The kit's failure as the account model sees it. Our own cancellation reaches the
// sign-in as the kit's cancelled error or as an aborted wait.
AccountKitError kitError(std::exception_ptr failure) {
  using Kind = AccountKitError::Kind;
  try {
    std::rethrow_exception(failure);
  } catch (const kit::AuthError& error) {
    return {error.kind() == kit::AuthError::Kind::cancelled ? Kind::cancelled : Kind::failed,
            error.what()};
  } catch (const kit::CancellationError& error) {
    return {Kind::cancelled, error.what()};
  } catch (const boost::system::system_error& error) {
    if (error.code() == asio::error::operation_aborted) return {Kind::cancelled, "cancelled"};
    return {Kind::failed, error.what()};
  } catch (const std::exception& error) {
    return {Kind::failed, error.what()};
  } catch (...) {
    return {Kind::failed, "an unknown error"};
  }
}

AccountKitError stoppedError() { return {AccountKitError::Kind::failed, "the kit has stopped"}; }

kit::SystemWebAuthenticator::Opener browserOpener(BrowserOpener open) {
  if (!open) return kit::SystemWebAuthenticator::commandOpener("xdg-open");
  return [open = std::move(open)](std::string url) -> asio::awaitable<bool> {
    co_return open(url);
  };
}

// The tokens stay with the kit; the account model only needs to know it worked.
asio::awaitable<void> signInWith(std::shared_ptr<kit::ZembrotAuth> auth,
                                 std::shared_ptr<kit::SystemWebAuthenticator> browser) {
  auto signingIn = auth->signIn(*browser);
  co_await std::move(signingIn);
}

asio::awaitable<bool> signedIn(std::shared_ptr<kit::ZembrotAuth> auth) {
  auto asking = auth->isSignedIn();
  co_return co_await std::move(asking);
}

asio::awaitable<void> signOutOf(std::shared_ptr<kit::ZembrotAuth> auth) {
  auto signingOut = auth->signOut();
  co_await std::move(signingOut);
}

asio::awaitable<std::string> tokenFrom(std::shared_ptr<kit::ZembrotClient> client) {
  auto asking = client->accessToken();
  co_return co_await std::move(asking);
}

// One running sign-in. Touched on the kit's thread only, except for its creation.
struct SignIn {
  asio::cancellation_signal signal;
  bool finished = false;
};

}  // namespace

struct ZembrotAccountKit::Runtime {
  // Declared first, so destroyed last: whatever is still queued when the kit goes (after
  // its thread has ended) is dropped with it, after the objects below.
  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::shared_ptr<kit::CallbackSource> callbacks;
  kit::SystemWebAuthenticator::Opener opener;
  std::shared_ptr<kit::ZembrotAuth> auth;
  std::shared_ptr<kit::ZembrotClient> client;
  std::vector<std::weak_ptr<SignIn>> signIns;  // kit thread only

  std::mutex lock;
  std::condition_variable ended;
  bool stopped = false;   // guarded by lock
  bool finished = false;  // guarded by lock: the thread ran out of work
  std::thread thread;

  // Queues `job` on the kit's thread; false once the kit has stopped.
  template <class Job>
  bool post(Job job) {
    std::lock_guard guard(lock);
    if (stopped) return false;
    asio::post(io, std::move(job));
    return true;
  }

  void run() {
    for (;;) {
      try {
        io.run();
        break;
      } catch (...) {
        // A handler's failure must not end the kit's thread; the rest of the work goes on.
      }
    }
    std::lock_guard guard(lock);
    finished = true;
    ended.notify_all();
  }
};

namespace {

class RunningSignIn final : public AccountKit::SignInHandle {
 public:
  RunningSignIn(std::weak_ptr<ZembrotAccountKit::Runtime> runtime, std::shared_ptr<SignIn> signIn)
      : runtime_(std::move(runtime)), signIn_(std::move(signIn)) {}

  // The signal belongs to the kit's thread, so the cancellation is emitted there. A
  // stopped kit has cancelled every sign-in itself.
  void cancel() override {
    auto runtime = runtime_.lock();
    if (!runtime) return;
    runtime->post([signIn = signIn_] {
      if (!signIn->finished) signIn->signal.emit(asio::cancellation_type::terminal);
    });
  }

 private:
  std::weak_ptr<ZembrotAccountKit::Runtime> runtime_;
  std::shared_ptr<SignIn> signIn_;
};

}  // namespace

ZembrotAccountKit::ZembrotAccountKit(const kit::ZembrotConfiguration& configuration,
                                     std::shared_ptr<kit::SecureStore> store,
                                     std::shared_ptr<kit::HTTPTransport> transport,
                                     std::shared_ptr<kit::CallbackSource> callbacks,
                                     BrowserOpener opener)
    : runtime_(std::make_shared<Runtime>()) {
  Runtime& rt = *runtime_;
  rt.callbacks = callbacks ? std::move(callbacks) : std::make_shared<kit::CallbackSource>();
  rt.opener = browserOpener(std::move(opener));
  rt.auth = std::make_shared<kit::ZembrotAuth>(configuration, store, transport, kit::currentDate,
                                               rt.io.get_executor());
  // No Secure Enclave here: the device key is a software key in the same store.
  kit::DeviceKeyStore deviceKeys(store, std::string(kit::DeviceKeyStore::defaultAccount), false);
  rt.client = std::make_shared<kit::ZembrotClient>(configuration, rt.auth, std::move(deviceKeys),
                                                   transport, kit::currentDate,
                                                   rt.io.get_executor());
  rt.thread = std::thread([runtime = runtime_.get()] { runtime->run(); });
  // Named from here, so that the name holds as soon as the kit exists.
  pthread_setname_np(rt.thread.native_handle(), "pello-kit");
}

ZembrotAccountKit::~ZembrotAccountKit() { stop(); }

void ZembrotAccountKit::isSignedIn(std::function<void(std::expected<bool, AccountKitError>)> done) {
  Runtime* rt = runtime_.get();
  bool posted = rt->post([rt, done] {
    auto finish = [done](std::exception_ptr failure, bool answer) {
      std::expected<bool, AccountKitError> result = answer;
      if (failure) result = std::unexpected(kitError(failure));
      onMainThread([done, result] { done(result); });
    };
    asio::co_spawn(rt->io, signedIn(rt->auth), std::move(finish));
  });
  if (!posted) onMainThread([done] { done(std::unexpected(stoppedError())); });
}

std::shared_ptr<AccountKit::SignInHandle> ZembrotAccountKit::signIn(
    std::function<void(std::expected<void, AccountKitError>)> done) {
  Runtime* rt = runtime_.get();
  auto signIn = std::make_shared<SignIn>();
  bool posted = rt->post([rt, signIn, done] {
    std::erase_if(rt->signIns, [](const auto& weak) { return weak.expired(); });
    rt->signIns.push_back(signIn);
    auto browser = std::make_shared<kit::SystemWebAuthenticator>(rt->callbacks, rt->opener);
    auto finish = [signIn, done](std::exception_ptr failure) {
      signIn->finished = true;
      std::expected<void, AccountKitError> result;
      if (failure) result = std::unexpected(kitError(failure));
      onMainThread([done, result] { done(result); });
    };
    asio::co_spawn(rt->io, signInWith(rt->auth, std::move(browser)),
                   asio::bind_cancellation_slot(signIn->signal.slot(), std::move(finish)));
  });
  if (!posted) onMainThread([done] { done(std::unexpected(stoppedError())); });
  return std::make_shared<RunningSignIn>(runtime_, std::move(signIn));
}

void ZembrotAccountKit::signOut(std::function<void(std::expected<void, AccountKitError>)> done) {
  Runtime* rt = runtime_.get();
  bool posted = rt->post([rt, done] {
    auto finish = [done](std::exception_ptr failure) {
      std::expected<void, AccountKitError> result;
      if (failure) result = std::unexpected(kitError(failure));
      onMainThread([done, result] { done(result); });
    };
    asio::co_spawn(rt->io, signOutOf(rt->auth), std::move(finish));
  });
  if (!posted) onMainThread([done] { done(std::unexpected(stoppedError())); });
}

void ZembrotAccountKit::accessToken(std::function<void(std::optional<std::string>)> done) {
  Runtime* rt = runtime_.get();
  bool posted = rt->post([rt, done] {
    auto finish = [done](std::exception_ptr failure, std::string token) {
      // Any failure of the kit is no token; the engine goes on as for a signed-out user.
      if (failure)
        done(std::nullopt);
      else
        done(std::move(token));
    };
    asio::co_spawn(rt->io, tokenFrom(rt->client), std::move(finish));
  });
  if (!posted) done(std::nullopt);
}

void ZembrotAccountKit::stop() {
  Runtime& rt = *runtime_;
  {
    std::lock_guard guard(rt.lock);
    if (rt.stopped) return;
    // The last job: running sign-ins are cancelled, so that nothing waits for a browser.
    asio::post(rt.io, [runtime = &rt] {
      for (const auto& weak : runtime->signIns)
        if (auto signIn = weak.lock(); signIn && !signIn->finished)
          signIn->signal.emit(asio::cancellation_type::terminal);
    });
    rt.stopped = true;
  }
  if (!rt.thread.joinable()) return;
  rt.work.reset();
  {
    std::unique_lock guard(rt.lock);
    rt.ended.wait_for(guard, windDown, [&] { return rt.finished; });
  }
  // What still runs after the wait (a slow request) is dropped with the kit.
  rt.io.stop();
  rt.thread.join();
}
