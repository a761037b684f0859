#pragma once
// Text that reads: WCAG's contrast of two colours, the surfaces text is drawn on in each
// appearance, and the nearest shade of a colour, of the same hue, that reads on them all.

#include <span>
#include <vector>

#include "Palette.h"
#include "RGB.h"

// The least contrast body text needs (WCAG AA); large text needs 3:1.
inline constexpr double textContrast = 4.5;
// How much a hovered control's fill brightens: each component raised by this, capped at 1.
inline constexpr double hoverLift = 0.05;

// WCAG's contrast ratio of two opaque colours, from 1 to 21.
double contrast(const RGB& a, const RGB& b);
// `top` drawn at `alpha` over `under`.
RGB over(const RGB& top, double alpha, const RGB& under);
// `colour` under a hovered control's lift.
RGB lifted(const RGB& colour);
// Whether `ink` reads on every one of `surfaces` (at a hair over `textContrast`, so that it
// still does once both are drawn in 8-bit steps).
bool readsOn(const RGB& ink, std::span<const RGB> surfaces);

// The window's canvas (Theme.canvas), and a card on it (the card's white at its alpha over
// the canvas).
RGB canvasColour(bool dark);
// The white a card lays over the canvas: how much of it.
double cardFillAlpha(bool dark);
RGB cardColour(bool dark);
// The alpha of the secondary label colour: black in light, white in dark.
double secondaryLabelAlpha(bool dark);

// `colour` deepened towards black (light) or lightened towards white (dark) by the least
// that reads at `textContrast` on every one of `surfaces`. Mixing with black or white
// keeps the hue, so the text stays the colour it names. Where no shade of it reads (a
// surface of middling lightness), black or white, whichever reads better.
RGB legible(const RGB& colour, bool dark, std::span<const RGB> surfaces);

// `colour` as words on the canvas and on a card, and on the colour's own tint there (a
// pill's 13 %, a hovered tinted button's 18 % under its lift).
RGB legibleText(const RGB& colour, bool dark);

// Words in a palette's colour: its text colour (Palette::text, which symbols keep) made
// legible on the canvas, a card and the middle of the palette's own wash behind an app's
// page, and on the palette's tint over any of them.
RGB legiblePaletteText(const Palette& palette, bool dark);

// Words on a fill in `colour`'s own hue (a button in an app's colour, a card in its
// colours): white where it reads on every one of `fills`, else the least deep shade of
// `colour` that does, else black or white. The fill stays the colour; only its words
// change.
RGB inkOn(const RGB& colour, std::span<const RGB> fills);

// A card in a palette's colours (a featured card): the colour its words stand on, the
// middle of its vivid backdrop's leading side, laid under the words as a veil. Where that
// colour, through the card's grain, would hold neither white nor black words, the veil is
// moved towards black or white by the least that lets one of them read.
RGB cardSurface(const Palette& palette, bool dark);
// What those words may stand on: the surface, and the surface under the card's grain (at
// 0.08, its pixels at most half opaque) at its darkest and at its lightest.
std::vector<RGB> cardSurfaces(const Palette& palette, bool dark);
// The words on that card: black at 0.84 (laid over the surface) on a light palette, else
// white or the palette's deep shade by `inkOn`. A quieter line asks for less `strength`:
// the words fade towards the surface by up to 1 − strength, as far as they still read.
RGB cardWords(const Palette& palette, bool dark, double strength = 1);
