#pragma once
// The activation policy for tests: remembers the policy and records every change asked of
// it, in order.

#include <vector>

#include "ActivationPolicy.h"

class FakeActivationPolicy final : public ActivationPolicy {
 public:
  explicit FakeActivationPolicy(Policy start = Policy::accessory) : policy_(start) {}

  Policy current() const override { return policy_; }
  void set(Policy policy) override {
    calls.push_back(policy);
    policy_ = policy;
  }

  std::vector<Policy> calls;

 private:
  Policy policy_;
};
