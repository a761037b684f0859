// g++ 12 warns falsely about the recursive property-list variant when it moves.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "TestSupport.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>

namespace kit = zembrot::kit;

// Wraps each triple in its own dictionary: {"p", "ed25519", "K"} becomes one with productId p,
// scheme ed25519 and publicKey K. No triples give a value holding an empty array.
kit::PropertyList plistKeys(const std::vector<std::array<std::string, 3>>& keys) {
  kit::PropertyListArray array;
  for (const auto& [productId, scheme, publicKey] : keys) {
    kit::PropertyListDictionary dictionary;
    // Only the first entry names std::pair; it fixes the list's element type, which the braced
    // entries after it convert to.
    for (const auto& [key, text] : {std::pair{"productId", productId}, {"scheme", scheme},
                                    {"publicKey", publicKey}}) {
      kit::PropertyList value;
      value.value = text;
      dictionary.insert_or_assign(key, std::move(value));
    }
    kit::PropertyList element;
    element.value = std::move(dictionary);
    array.push_back(std::move(element));
  }
  kit::PropertyList list;
  list.value = std::move(array);
  return list;
}

class TestLogSink::Sink final : public kit::LogSink {
 public:
  void write(const kit::LogEntry& entry) override {
    std::lock_guard guard(lock);
    entries.push_back(entry);
  }
  mutable std::mutex lock;
  std::vector<kit::LogEntry> entries;
};

// The kit gets this sink for the object's lifetime. The destructor sets null rather than an
// earlier sink, so keep one TestLogSink alive at a time.
TestLogSink::TestLogSink() : sink_(std::make_shared<Sink>()) { kit::setLogSink(sink_); }
TestLogSink::~TestLogSink() { kit::setLogSink(nullptr); }

std::vector<kit::LogEntry> TestLogSink::entries() const {
  std::lock_guard guard(sink_->lock);
  return sink_->entries;
}

std::vector<std::string> TestLogSink::lines() const {
  std::vector<std::string> lines;
  for (const auto& entry : entries()) lines.push_back(entry.message);
  return lines;
}

void TestLogSink::clear() {
  std::lock_guard guard(sink_->lock);
  sink_->entries.clear();
}

namespace {

// Keeps a reference to the kit, so the kit must outlive it. pending_ is null for a sign-in that
// was answered at once; cancel then only counts the call.
class Handle final : public AccountKit::SignInHandle {
 public:
  Handle(FakeAccountKit& kit, std::shared_ptr<FakeAccountKit::PendingSignIn> pending)
      : kit_(kit), pending_(std::move(pending)) {}
  void cancel() override {
    ++kit_.cancels;
    if (!pending_) return;
    pending_->cancelled = true;
    if (kit_.lateCancel) return;
    // Emptied before the call, so a second cancel, or finish called from inside the completion,
    // finds nothing to answer again.
    if (auto done = std::exchange(pending_->done, nullptr))
      done(std::unexpected(AccountKitError{AccountKitError::Kind::cancelled, "cancelled"}));
  }

 private:
  FakeAccountKit& kit_;
  std::shared_ptr<FakeAccountKit::PendingSignIn> pending_;
};

}  // namespace

// Token threads use this object's members, so they must end before those go.
FakeAccountKit::~FakeAccountKit() { joinTokenThreads(); }

void FakeAccountKit::finish(std::size_t index, std::expected<void, AccountKitError> result) {
  if (index >= pending.size()) return;
  // Set before the completion runs, so an isSignedIn call made from it already answers true.
  if (result && signInSignsIn) signedIn = true;
  if (auto done = std::exchange(pending[index]->done, nullptr)) done(std::move(result));
}

void FakeAccountKit::isSignedIn(std::function<void(std::expected<bool, AccountKitError>)> done) {
  done(signedIn);
}

std::shared_ptr<AccountKit::SignInHandle> FakeAccountKit::signIn(SignInDone done) {
  ++signIns;
  if (holdSignIn) {
    auto held = std::make_shared<PendingSignIn>();
    held->done = std::move(done);
    pending.push_back(held);
    return std::make_shared<Handle>(*this, held);
  }
  if (signInResult && signInSignsIn) signedIn = true;
  done(signInResult);
  return std::make_shared<Handle>(*this, nullptr);
}

void FakeAccountKit::signOut(std::function<void(std::expected<void, AccountKitError>)> done) {
  ++signOuts;
  signedIn = false;  // the kit forgets its tokens in memory whatever the service says
  done(signOutResult);
}

void FakeAccountKit::accessToken(std::function<void(std::optional<std::string>)> done) {
  ++tokenCalls_;
  std::lock_guard guard(threadsLock_);
  // Copies token now, so a change made after the call doesn't alter this answer.
  threads_.emplace_back([this, done = std::move(done), answer = token] {
    {
      std::lock_guard inner(threadsLock_);
      // Recorded before answering, so a test woken by done finds the id in tokenThreads.
      threadIds_.push_back(std::this_thread::get_id());
    }
    done(answer);
  });
}

std::vector<std::thread::id> FakeAccountKit::tokenThreads() const {
  std::lock_guard guard(threadsLock_);
  return threadIds_;
}

void FakeAccountKit::joinTokenThreads() {
  std::vector<std::thread> threads;
  {
    std::lock_guard guard(threadsLock_);
    // Joined outside the lock, because a thread that hasn't recorded its id yet needs it to
    // finish.
    threads.swap(threads_);
  }
  for (auto& thread : threads) thread.join();
}

void writeFile(const std::filesystem::path& path, const std::string& text,
               std::filesystem::perms perms) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
  // none means leave the mode alone. The stream above is a temporary, closed by now, so a mode
  // without write permission doesn't stop the writing.
  if (perms != std::filesystem::perms::none) std::filesystem::permissions(path, perms);
}

std::string readFile(const std::filesystem::path& path) {
  // A file that can't be opened reads as empty text, so tests can poll for one that isn't there
  // yet.
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool near(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }

std::string describe(const std::vector<pello::UpdateKey>& keys) {
  std::string text;
  for (const auto& key : keys) {
    if (!text.empty()) text += ",";
    text += key.productId + "/" +
            (key.scheme == pello::SignatureScheme::ed25519 ? "ed25519" : "minisign") + "/" +
            key.publicKey;
  }
  return text;
}
