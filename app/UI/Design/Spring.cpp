#include "Spring.h"

#include "Log.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <utility>
#include <cmath>
#include <numbers>

namespace Spring {
namespace {

// The motion's envelope drops below this share of the distance: settled.
constexpr double settledWithin = 0.001;
// Room for every distinct spring of the screens and the first run, with some to spare.
constexpr std::size_t slotCount = 64;

struct Slot {
  double response = 0;
  double damping = 0;
  double duration = 0;  // seconds
};

std::mutex slotsLock;
std::array<Slot, slotCount> slots;
std::size_t slotsUsed = 0;

double settleTime(double response, double damping) {
  double omega = 2 * std::numbers::pi / response;
  double zeta = std::clamp(damping, 0.01, 1.0);
  // The envelope e^(-ζωt), with room for the (1 + ωt) factor of critical damping.
  double t = std::log(1 / settledWithin) / (zeta * omega);
  if (zeta >= 1) t *= 1.6;
  return t;
}

template <std::size_t N>
qreal slotEasing(qreal progress) {
  if (progress >= 1) return 1;  // lands exactly
  const Slot& slot = slots[N];  // written once, before the function is handed out
  return position(slot.response, slot.damping, progress * slot.duration);
}

template <std::size_t... N>
constexpr std::array<QEasingCurve::EasingFunction, slotCount> slotFunctions(std::index_sequence<N...>) {
  return {&slotEasing<N>...};
}
constexpr auto functions = slotFunctions(std::make_index_sequence<slotCount>());

}  // namespace

double position(double response, double damping, double t) {
  double omega = 2 * std::numbers::pi / response;
  double zeta = std::clamp(damping, 0.01, 1.0);
  if (zeta >= 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
  double omegaD = omega * std::sqrt(1 - zeta * zeta);
  return 1 - std::exp(-zeta * omega * t) *
                 (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
}

Curve curve(double response, double damping) {
  response = std::max(response, 0.01);
  double duration = settleTime(response, damping);
  int durationMs = static_cast<int>(std::lround(duration * 1000));
  std::lock_guard guard(slotsLock);
  std::size_t index = 0;
  while (index < slotsUsed && !(slots[index].response == response && slots[index].damping == damping))
    ++index;
  if (index == slotsUsed) {
    if (slotsUsed == slotCount) {
      // A plain ease still moves the view; the missing slot is a fault worth one line.
      static bool told = false;
      if (!std::exchange(told, true))
        Log::pello().error("Spring curves ran out of slots: " + std::to_string(slotCount) +
                           " in use, easing the rest");
      return {QEasingCurve(QEasingCurve::OutQuad), durationMs};
    }
    slots[index] = {response, damping, duration};
    ++slotsUsed;
  }
  QEasingCurve easing;
  easing.setCustomType(functions[index]);
  return {easing, durationMs};
}

}  // namespace Spring
