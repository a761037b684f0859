#pragma once
// The account kit the application signs in with: the kit's sign-in object and account
// service client over one item store and one transport, running on one thread of their
// own, "pello-kit". The sign-in pages open in the user's browser; the redirect comes back
// through the single-instance channel into `callbacks`, and the kit checks its state.
//
// Completions reach the main thread through the application's event loop; accessToken's
// answer comes from the kit's thread (the engine's threads ask for tokens).

#include <functional>
#include <memory>
#include <string>

#include "AccountKit.h"

namespace zembrot::kit {
class CallbackSource;
class HTTPTransport;
class SecureStore;
struct ZembrotConfiguration;
}  // namespace zembrot::kit

// Opens the sign-in page; true when a browser took it. Runs on the kit's thread.
using BrowserOpener = std::function<bool(const std::string& url)>;

class ZembrotAccountKit final : public AccountKit {
 public:
  // `opener` empty opens the page with xdg-open. Starts the kit's thread.
  ZembrotAccountKit(const zembrot::kit::ZembrotConfiguration& configuration,
                    std::shared_ptr<zembrot::kit::SecureStore> store,
                    std::shared_ptr<zembrot::kit::HTTPTransport> transport,
                    std::shared_ptr<zembrot::kit::CallbackSource> callbacks,
                    BrowserOpener opener = {});
  // Stops the kit first.
  ~ZembrotAccountKit() override;

  ZembrotAccountKit(const ZembrotAccountKit&) = delete;
  ZembrotAccountKit& operator=(const ZembrotAccountKit&) = delete;

  void isSignedIn(std::function<void(std::expected<bool, AccountKitError>)> done) override;
  std::shared_ptr<SignInHandle> signIn(
      std::function<void(std::expected<void, AccountKitError>)> done) override;
  void signOut(std::function<void(std::expected<void, AccountKitError>)> done) override;
  void accessToken(std::function<void(std::optional<std::string>)> done) override;
  void stop() override;

  struct Runtime;

 private:
  std::shared_ptr<Runtime> runtime_;
};
