#include "Legibility.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Backdrops.h"

namespace {

// Drawn colours are whole 8-bit steps, the surfaces too: a hair over the least contrast
// keeps what is drawn over it.
constexpr double drawnContrast = textContrast + 0.05;

// `surfaces`, and the tint of `colour` at 18 % over each of them, plain and under a
// hovered button's lift.
std::vector<RGB> withTints(std::vector<RGB> surfaces, const RGB& colour) {
  const std::size_t plain = surfaces.size();
  for (std::size_t i = 0; i < plain; ++i)
    for (const RGB& tint : {colour, lifted(colour)})
      surfaces.push_back(over(tint, 0.18, surfaces[i]));
  return surfaces;
}

// The least contrast `ink` has on any of `surfaces`.
double leastContrast(const RGB& ink, std::span<const RGB> surfaces) {
  double least = 21;
  for (const RGB& under : surfaces) least = std::min(least, contrast(ink, under));
  return least;
}

// Black or white, whichever reads better on the worst of `surfaces`. On any one colour one
// of them reads at 4.58:1 or better.
RGB blackOrWhite(std::span<const RGB> surfaces) {
  const RGB white{1, 1, 1}, black{0, 0, 0};
  return leastContrast(white, surfaces) >= leastContrast(black, surfaces) ? white : black;
}

// A card surface as its grain leaves it: the surface, and under the grain (at 0.08, its
// pixels at most half opaque) at its darkest and at its lightest.
std::vector<RGB> grained(const RGB& surface) {
  constexpr double grain = 0.08 * 0.5;
  return {surface, over({0, 0, 0}, grain, surface), over({1, 1, 1}, grain, surface)};
}

// `colour` in the 8-bit steps it is drawn in.
RGB drawn(const RGB& colour) {
  const auto step = [](double c) { return std::round(c * 255) / 255; };
  return {step(colour.red), step(colour.green), step(colour.blue)};
}

}  // namespace

double contrast(const RGB& a, const RGB& b) {
  const double la = a.luminance(), lb = b.luminance();
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

RGB over(const RGB& top, double alpha, const RGB& under) { return under.mixed(top, alpha); }

RGB lifted(const RGB& colour) {
  const auto up = [](double c) { return std::min(1.0, c + hoverLift); };
  return {up(colour.red), up(colour.green), up(colour.blue)};
}

bool readsOn(const RGB& ink, std::span<const RGB> surfaces) {
  return leastContrast(ink, surfaces) >= drawnContrast;
}

// Calibrated greys 0.965 and 0.13, as 8-bit sRGB.
RGB canvasColour(bool dark) {
  const double grey = (dark ? 0x21 : 0xF6) / 255.0;
  return {grey, grey, grey};
}

double cardFillAlpha(bool dark) { return dark ? 0.055 : 0.9; }

RGB cardColour(bool dark) { return over({1, 1, 1}, cardFillAlpha(dark), canvasColour(dark)); }

double secondaryLabelAlpha(bool dark) { return dark ? 0.55 : 0.58; }

RGB legible(const RGB& colour, bool dark, std::span<const RGB> surfaces) {
  const RGB towards = dark ? RGB{1, 1, 1} : RGB{0, 0, 0};
  // Steps of 1 %: fine enough that the shade is the least that reads.
  for (int step = 0; step <= 100; ++step) {
    const RGB shade = drawn(colour.mixed(towards, step / 100.0));
    if (readsOn(shade, surfaces)) return shade;
  }
  // No shade of the hue reads (a surface of middling lightness): the other end may.
  return blackOrWhite(surfaces);
}

RGB legibleText(const RGB& colour, bool dark) {
  return legible(colour, dark, withTints({canvasColour(dark), cardColour(dark)}, colour));
}

RGB legiblePaletteText(const Palette& palette, bool dark) {
  // The wash's middle row is where the hero of an app's page stands.
  const auto wash = auroraColors(palette, AuroraStyle::wash, dark);
  return legible(
      palette.text(dark), dark,
      withTints({canvasColour(dark), cardColour(dark), wash[3], wash[4], wash[5]}, palette.base));
}

RGB inkOn(const RGB& colour, std::span<const RGB> fills) {
  const RGB white{1, 1, 1};
  if (readsOn(white, fills)) return white;
  return legible(colour, false, fills);
}

RGB cardSurface(const Palette& palette, bool dark) {
  const RGB vivid = auroraColors(palette, AuroraStyle::vivid, dark)[3];
  if (palette.isLight()) return vivid;
  // Through the grain, a surface of middling lightness holds neither white nor black words:
  // there the veil is deepened until white reads, or lightened until black does, whichever
  // moves it less. Words that read win over the exact colour.
  const RGB white{1, 1, 1}, black{0, 0, 0};
  if (readsOn(white, grained(vivid)) || readsOn(black, grained(vivid))) return vivid;
  for (int step = 1; step <= 100; ++step)
    for (const RGB& towards : {black, white}) {
      const RGB surface = drawn(vivid.mixed(towards, step / 100.0));
      if (readsOn(white, grained(surface)) || readsOn(black, grained(surface))) return surface;
    }
  return vivid;
}

std::vector<RGB> cardSurfaces(const Palette& palette, bool dark) {
  return grained(cardSurface(palette, dark));
}

RGB cardWords(const Palette& palette, bool dark, double strength) {
  const RGB surface = cardSurface(palette, dark);
  const std::vector<RGB> fills = cardSurfaces(palette, dark);
  const RGB ink = palette.isLight() ? over({0, 0, 0}, 0.84, surface) : inkOn(palette.base, fills);
  if (strength >= 1) return ink;
  // Faded towards the surface, then back towards the ink's end of the scale until it reads.
  const bool light = ink.luminance() > surface.luminance();
  return legible(surface.mixed(ink, strength), light, fills);
}
