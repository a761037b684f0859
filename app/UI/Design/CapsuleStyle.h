#pragma once
// The capsule look: sizes, surfaces, emphasis kinds, their metrics and their colours.
// Pure values; the QML capsules draw what these say.

#include <optional>
#include <string_view>

#include "Palette.h"

enum class CapsuleSize { small, regular, large };
enum class CapsuleSurface { window, colour };
enum class CapsuleKind { filled, tinted, muted };

std::optional<CapsuleSize> capsuleSizeFromName(std::string_view name);
std::optional<CapsuleSurface> capsuleSurfaceFromName(std::string_view name);
std::optional<CapsuleKind> capsuleKindFromName(std::string_view name);

struct CapsuleMetrics {
  double fontSize;       // semibold
  double minimumWidth;
  double minimumHeight;
  double padding;        // leading and trailing; there is no vertical padding
  double diameter;       // of the action button's ring and check mark
};
CapsuleMetrics capsuleMetrics(CapsuleSize size);

struct Colour {
  RGB rgb;
  double alpha = 1;
  friend bool operator==(const Colour&, const Colour&) = default;
};

struct CapsuleColours {
  Colour foreground;
  Colour background;
};

// The table's colours for a capsule; `hovered` must already be false for a disabled one.
// Hovering changes only the tinted fills here: the brightness lift comes on top, to the
// words too except on a filled capsule, whose words are chosen to read on its fill and
// keep their ink while the fill lifts. Words on an app's colour read at 4.5:1 where the
// table's white wouldn't: they take the deep shade of its hue (`inkOn`).
CapsuleColours capsuleColours(CapsuleKind kind, CapsuleSurface surface, const Palette& palette,
                              bool hovered, bool dark);

// A hovered capsule's brightness lift: each component raised by `amount`, capped at 1.
Colour brightened(const Colour& colour, double amount = 0.05);

// Black at 0.84 on a light palette, else white: the rings and marks on a palette's colour.
Colour contrastInk(const Palette& palette);
// Words on the palette's own fill: black at 0.84 on a light palette, else white where it
// reads on the fill, else the deep shade of the palette's hue that does.
Colour wordsOn(const Palette& palette);

// The colour of the action button's ring and check-mark disc.
Colour markColour(const Palette& palette, CapsuleSurface surface);
