/*
 * Works out sizes and positions for screenshots from plain numbers and keeps no state. Both size
 * functions pass the picture's sides through pictureSide before dividing. Positions count from
 * zero, and label adds 1 for the reader.
 */
#include "ScreenshotGeometry.h"

#include <algorithm>
#include <cmath>

#include "Formatting.h"
#include "L10n.h"

namespace ScreenshotGeometry {
namespace {

double pictureSide(std::uint32_t value) { return value == 0 ? 1.0 : double(value); }

// The viewer keeps this much room around the image for its buttons.
constexpr double viewerSideRoom = 160;
constexpr double viewerEndRoom = 140;

}  // namespace

long thumbnailWidth(std::uint32_t width, std::uint32_t height, double shownHeight) {
  return std::lround(pictureSide(width) / pictureSide(height) * shownHeight);
}

Arrow arrow(std::optional<int> current, int step, int count) {
  const int from = current.value_or(0);
  const int target = std::min(std::max(from + step, 0), count - 1);
  return {target, target != from};
}

QSizeF viewerFrame(double width, double height, std::uint32_t pictureWidth,
                   std::uint32_t pictureHeight) {
  const double room = std::max(0.0, width - viewerSideRoom);
  const double tall = std::max(0.0, height - viewerEndRoom);
  if (room <= 0 || tall <= 0) return {0, 0};
  const double aspect = pictureSide(pictureWidth) / pictureSide(pictureHeight);
  // Space wider than the picture is filled by height, else by width: 1160 × 740 leaves 1000 × 600,
  // where a 4:3 picture gets 800 × 600 and a 16:9 one 1000 × 562.5.
  if (room / tall > aspect) return {tall * aspect, tall};
  return {room, room / aspect};
}

int viewerIndex(int index, int count) {
  // std::clamp needs an upper bound no lower than the lower one, so an empty list must return
  // first.
  if (count <= 0) return -1;
  return std::clamp(index, 0, count - 1);
}

QString label(const pello::Screenshot& screenshot, int index, int count) {
  if (screenshot.alt) return QString::fromStdString(*screenshot.alt);
  return L10n::format(u"a11y.screenshot", {Formatting::count(index + 1), Formatting::count(count)});
}

}  // namespace ScreenshotGeometry
