#pragma once
// Text that reads: WCAG's contrast of two colours, the surfaces text is drawn on in each
// appearance, and the nearest shade of a colour, of the same hue, that reads on them all.

#include <span>

#include "Palette.h"
#include "RGB.h"

// The least contrast body text needs (WCAG AA); large text needs 3:1.
inline constexpr double textContrast = 4.5;

// WCAG's contrast ratio of two opaque colours, from 1 to 21.
double contrast(const RGB& a, const RGB& b);
// `top` drawn at `alpha` over `under`.
RGB over(const RGB& top, double alpha, const RGB& under);

// The window's canvas (Theme.canvas), and a card on it (the card's white at its alpha over
// the canvas).
RGB canvasColour(bool dark);
RGB cardColour(bool dark);
// The alpha of the secondary label colour: black in light, white in dark.
double secondaryLabelAlpha(bool dark);

// `colour` deepened towards black (light) or lightened towards white (dark) by the least
// that reads at `textContrast` on every one of `surfaces`. Mixing with black or white
// keeps the hue, so the text stays the colour it names.
RGB legible(const RGB& colour, bool dark, std::span<const RGB> surfaces);

// `colour` as words on the canvas and on a card, and on the colour's own tint there (a
// pill's 13 %, a hovered tinted button's 18 %).
RGB legibleText(const RGB& colour, bool dark);

// Words in a palette's colour: its text colour (Palette::text, which symbols keep) made
// legible on the canvas, a card and the middle of the palette's own wash behind an app's
// page, and on the palette's tint over any of them.
RGB legiblePaletteText(const Palette& palette, bool dark);
