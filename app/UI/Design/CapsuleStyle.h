#pragma once
// The capsule look: sizes, surfaces, emphasis kinds, their metrics and their colours.
// Pure values; the QML capsules draw what these say.

#include <optional>
#include <string_view>

#include "Legibility.h"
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
// Hovering changes only the tinted fills here: the brightness lift comes on top
// (`drawnCapsuleColours`). Words read at 4.5:1 on every fill they are drawn on, where the
// table's wouldn't: on an app's colour they take the deep shade of its hue (`inkOn`), and
// a white fill on a card in an app's colours moves its alpha where no words would read on
// it.
CapsuleColours capsuleColours(CapsuleKind kind, CapsuleSurface surface, const Palette& palette,
                              bool hovered, bool dark);

// A hovered capsule's brightness lift: each component raised by `amount`, capped at 1.
Colour brightened(const Colour& colour, double amount = hoverLift);

// What a capsule draws: the table's colours with the hovered lift on its fill. The words
// keep their ink, and a solid fill whose words wouldn't read on it lifted darkens instead.
CapsuleColours drawnCapsuleColours(CapsuleKind kind, CapsuleSurface surface,
                                   const Palette& palette, bool hovered, bool dark);

// Black at 0.84 on a light palette, else white: the rings and marks on a palette's colour.
Colour contrastInk(const Palette& palette);
// Words on the palette's own fill: black at 0.84 on a light palette, else white where it
// reads on the fill, else the deep shade of the palette's hue that does.
Colour wordsOn(const Palette& palette);

// The colour of the action button's ring and check-mark disc.
Colour markColour(const Palette& palette, CapsuleSurface surface);
