#include "ActivationPolicy.h"

namespace {

class RememberedPolicy final : public ActivationPolicy {
 public:
  Policy current() const override { return policy_; }
  void set(Policy policy) override { policy_ = policy; }

 private:
  // A tray program starts without a window.
  Policy policy_ = Policy::accessory;
};

}  // namespace

std::shared_ptr<ActivationPolicy> ActivationPolicy::system() {
  return std::make_shared<RememberedPolicy>();
}
