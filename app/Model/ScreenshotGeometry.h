#pragma once
// The screenshot gallery's and viewer's arithmetic: a thumbnail's width at the strip's
// height, where an arrow of the strip leads, the viewer's image frame, the screenshot the
// viewer shows for an index, and a screenshot's spoken label. A catalog size of 0 reads
// as 1, so nothing divides by zero.

#include <pello/engine.h>

#include <QSizeF>
#include <QString>
#include <cstdint>
#include <optional>

namespace ScreenshotGeometry {

// The width, rounded to whole points (halves away from zero), of a w × h picture shown
// `height` tall.
long thumbnailWidth(std::uint32_t width, std::uint32_t height, double shownHeight);

struct Arrow {
  int target = 0;
  bool enabled = false;
};
// The strip's arrow one `step` from `current` (none reads as the first): raised to the
// first, then lowered to the last; an arrow that would stay put is disabled.
Arrow arrow(std::optional<int> current, int step, int count);

// The image frame in a viewer W × H: the space left by the margins, the picture's shape
// kept. No space left gives an empty frame.
QSizeF viewerFrame(double width, double height, std::uint32_t pictureWidth,
                   std::uint32_t pictureHeight);

// The screenshot the viewer shows for `index`: within the list, -1 for an empty one.
int viewerIndex(int index, int count);

// The alternative text, else "Screenshot N of M".
QString label(const pello::Screenshot& screenshot, int index, int count);

}  // namespace ScreenshotGeometry
