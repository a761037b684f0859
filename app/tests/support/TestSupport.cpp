// g++ 12 warns falsely about the recursive property-list variant when it moves.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "TestSupport.h"

#include <utility>

namespace kit = zembrot::kit;

kit::PropertyList plistKeys(const std::vector<std::array<std::string, 3>>& keys) {
  kit::PropertyListArray array;
  for (const auto& [productId, scheme, publicKey] : keys) {
    kit::PropertyListDictionary dictionary;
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

class Handle final : public AccountKit::SignInHandle {
 public:
  explicit Handle(FakeAccountKit& kit) : kit_(kit) {}
  void cancel() override {
    ++kit_.cancels;
    if (auto done = std::exchange(kit_.pendingSignIn, nullptr))
      done(std::unexpected(AccountKitError{AccountKitError::Kind::cancelled, "cancelled"}));
  }

 private:
  FakeAccountKit& kit_;
};

}  // namespace

void FakeAccountKit::isSignedIn(std::function<void(std::expected<bool, AccountKitError>)> done) {
  done(signedIn);
}

std::shared_ptr<AccountKit::SignInHandle> FakeAccountKit::signIn(
    std::function<void(std::expected<void, AccountKitError>)> done) {
  ++signIns;
  if (holdSignIn)
    pendingSignIn = std::move(done);
  else
    done(signInResult);
  return std::make_shared<Handle>(*this);
}

void FakeAccountKit::signOut(std::function<void(std::expected<void, AccountKitError>)> done) {
  ++signOuts;
  done(signOutResult);
}

void FakeAccountKit::accessToken(std::function<void(std::optional<std::string>)> done) {
  done(token);
}
