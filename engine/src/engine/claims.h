#pragma once
// The small machinery every operation on one product shares: the claim that keeps two
// operations on one product apart, and the record of what an operation achieved.

#include <memory>
#include <string>
#include <variant>

namespace pello::engine {

class Inner;

// Marks one product busy for as long as it lives. Releasing it, on every path (success,
// failure, or a task dropped when the runtime shuts down), removes the mark and sets the
// product's activity to idle, which emits `changed`. The release may run while the
// runtime is being torn down, so it touches only the engine state it keeps alive.
class Claim {
 public:
  Claim(std::shared_ptr<Inner> inner, std::string productId);
  ~Claim();
  Claim(Claim&& other) noexcept;
  Claim& operator=(Claim&& other) noexcept;
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  const std::string& productId() const { return productId_; }

 private:
  void release();

  std::shared_ptr<Inner> inner_;  // none once moved from
  std::string productId_;
};

// What a delivery, an apply or a rollback achieved.
namespace outcome {
struct installed {
  std::string version;
  bool operator==(const installed&) const = default;
};
struct updated {
  std::string fromVersion;
  std::string toVersion;
  bool operator==(const updated&) const = default;
};
// The release waits: for the app to quit, or, for the manager, to be applied.
struct staged {
  std::string version;
  bool operator==(const staged&) const = default;
};
struct upToDate {
  bool operator==(const upToDate&) const = default;
};
struct rolledBack {
  std::string version;
  bool operator==(const rolledBack&) const = default;
};
}  // namespace outcome
using Outcome = std::variant<outcome::installed, outcome::updated, outcome::staged,
                             outcome::upToDate, outcome::rolledBack>;

}  // namespace pello::engine
