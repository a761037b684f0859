#pragma once
// Whether the application shows as a regular one (an entry in the panel's task list) or
// lives in the tray alone. Linux desktops list a program while it has a window open and
// never otherwise, so the system's policy only remembers the choice; the seam stays so
// the rules that switch it can be checked.

#include <memory>

class ActivationPolicy {
 public:
  enum class Policy { regular, accessory };

  virtual ~ActivationPolicy() = default;
  virtual Policy current() const = 0;
  virtual void set(Policy policy) = 0;

  static std::shared_ptr<ActivationPolicy> system();
};
