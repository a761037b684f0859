#pragma once
// Small stand-ins for tests: a bundle, a clock, a log sink, an account kit, a URL opener and
// file access.

#include <pello/engine.h>
#include <zembrot/kit/log.h>

#include <array>
#include <atomic>
#include <thread>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "AccountKit.h"
#include "Bundle.h"
#include "FileAccess.h"
#include "ModelServices.h"

#include <QStringList>

class FakeBundle final : public Bundle {
 public:
  zembrot::kit::PropertyListDictionary dictionary;
  std::filesystem::path location = "/opt/zembrot-pello";
  bool appBundle = false;
  std::optional<std::filesystem::path> resources;

  FakeBundle& set(const std::string& key, zembrot::kit::PropertyList value) {
    dictionary.insert_or_assign(key, std::move(value));
    return *this;
  }
  FakeBundle& set(const std::string& key, std::string text) {
    return set(key, zembrot::kit::PropertyList{std::move(text)});
  }

  const zembrot::kit::PropertyListDictionary& info() const override { return dictionary; }
  std::filesystem::path path() const override { return location; }
  bool isAppBundle() const override { return appBundle; }
  std::optional<std::filesystem::path> resourceFolder() const override { return resources; }
};

// A property-list array of key dictionaries from (productId, scheme, publicKey) triples.
zembrot::kit::PropertyList plistKeys(
    const std::vector<std::array<std::string, 3>>& keys);

class FakeClock {
 public:
  using time_point = std::chrono::system_clock::time_point;
  explicit FakeClock(time_point start = time_point(std::chrono::seconds(1'718'000'000)))
      : now_(start) {}
  time_point now() const { return now_; }
  double seconds() const {
    return std::chrono::duration<double>(now_.time_since_epoch()).count();
  }
  void advance(std::chrono::duration<double> by) {
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  }
  std::function<time_point()> function() const {
    return [this] { return now_; };
  }

 private:
  time_point now_;
};

// Collects the kit's and the application's log lines while it lives.
class TestLogSink {
 public:
  TestLogSink();
  ~TestLogSink();
  TestLogSink(const TestLogSink&) = delete;
  TestLogSink& operator=(const TestLogSink&) = delete;

  std::vector<zembrot::kit::LogEntry> entries() const;
  // The messages only.
  std::vector<std::string> lines() const;
  void clear();

 private:
  class Sink;
  std::shared_ptr<Sink> sink_;
};

class FakeAccountKit final : public AccountKit {
 public:
  using SignInDone = std::function<void(std::expected<void, AccountKitError>)>;
  // A sign-in the kit holds until the test finishes it.
  struct PendingSignIn {
    SignInDone done;
    bool cancelled = false;
  };

  std::expected<bool, AccountKitError> signedIn = false;
  std::expected<void, AccountKitError> signInResult;
  std::expected<void, AccountKitError> signOutResult;
  // What accessToken answers (none stands for any kit failure).
  std::optional<std::string> token;
  int signIns = 0, signOuts = 0, cancels = 0;
  // When set, signIn keeps its completion in `pending` instead of answering at once.
  bool holdSignIn = false;
  // When set, cancelling a held sign-in only marks it; the test answers it later.
  bool lateCancel = false;
  // A successful sign-in makes isSignedIn answer true from then on.
  bool signInSignsIn = true;
  std::vector<std::shared_ptr<PendingSignIn>> pending;

  ~FakeAccountKit() override;

  // Answers the held sign-in `index` (in call order), once.
  void finish(std::size_t index, std::expected<void, AccountKitError> result);

  void isSignedIn(std::function<void(std::expected<bool, AccountKitError>)> done) override;
  std::shared_ptr<SignInHandle> signIn(SignInDone done) override;
  void signOut(std::function<void(std::expected<void, AccountKitError>)> done) override;
  // Answers from a thread of the kit's own, as the real kit does.
  void accessToken(std::function<void(std::optional<std::string>)> done) override;

  int tokenCalls() const { return tokenCalls_; }
  // The threads accessToken answered from.
  std::vector<std::thread::id> tokenThreads() const;
  void joinTokenThreads();

 private:
  std::atomic<int> tokenCalls_ = 0;
  mutable std::mutex threadsLock_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> threadIds_;
};

// Records the URLs the model hands to the desktop, fully encoded, in order.
class FakeUrlOpener final : public UrlOpener {
 public:
  QStringList opened;
  void open(const QUrl& url) override { opened.push_back(url.toString(QUrl::FullyEncoded)); }
};

// Answers writability from a set of folders; everything else reads as read-only.
class FakeFileAccess final : public FileAccess {
 public:
  std::set<std::filesystem::path> writable;
  bool isWritableDirectory(const std::filesystem::path& folder) const override {
    return writable.contains(folder);
  }
};

// Small file and value helpers several suites use.
void writeFile(const std::filesystem::path& path, const std::string& text,
               std::filesystem::perms perms = std::filesystem::perms::none);
std::string readFile(const std::filesystem::path& path);
bool near(double a, double b, double tolerance = 1e-9);
// Trusted update keys as "product/scheme/key" items joined by commas.
std::string describe(const std::vector<pello::UpdateKey>& keys);

// The application's test folder, the folder of the built program, and the prefix of a
// sample installation.
const char* pelloAppTestDir();
const char* pelloAppBinDir();
const char* pelloSamplePrefix();
