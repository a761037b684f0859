#include "engine/claims.h"

#include "engine/inner.h"

namespace pello::engine {

Claim::Claim(std::shared_ptr<Inner> inner, std::string productId)
    : inner_(std::move(inner)), productId_(std::move(productId)) {}

Claim::~Claim() { release(); }

Claim::Claim(Claim&& other) noexcept
    : inner_(std::move(other.inner_)), productId_(std::move(other.productId_)) {}

Claim& Claim::operator=(Claim&& other) noexcept {
  if (this != &other) {
    release();
    inner_ = std::move(other.inner_);
    productId_ = std::move(other.productId_);
  }
  return *this;
}

void Claim::release() {
  if (!inner_) return;
  std::shared_ptr<Inner> inner = std::move(inner_);
  {
    // The idle activity is written and the id let go under one hold of the state lock:
    // a new claimant can only claim once the id is gone, so its own activity always
    // comes after this idle and is never overwritten by it.
    std::lock_guard state_hold(inner->state_lock);
    inner->state.activities.insert_or_assign(productId_, Activity(activity::idle{}));
    inner->state.settled.insert_or_assign(productId_, ++inner->state.operations);
    std::lock_guard claims_hold(inner->claims_lock);
    inner->claims.erase(productId_);
  }
  inner->events.emit(event::changed{});
}

std::expected<Claim, PelloError> Inner::claim(std::string_view productId) {
  bool inserted = false;
  {
    std::lock_guard hold(claims_lock);
    inserted = claims.emplace(productId).second;
  }
  // A second operation fails at once and leaves everything of the first alone.
  if (!inserted) return std::unexpected(PelloError(PelloError::Busy{std::string(productId)}));
  return Claim(shared_from_this(), std::string(productId));
}

std::optional<catalog::Listing> Inner::listing(std::string_view productId) {
  std::lock_guard hold(state_lock);
  if (!state.catalog) return std::nullopt;
  const catalog::Listing* found = state.catalog->listing(productId);
  if (found == nullptr) return std::nullopt;
  return found->clone();
}

}  // namespace pello::engine
