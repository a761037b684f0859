#include "Legibility.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Backdrops.h"

namespace {

// Drawn colours are whole 8-bit steps, the surfaces too: a hair over the least contrast
// keeps what is drawn over it.
constexpr double drawnContrast = textContrast + 0.05;

// `surfaces`, and the tint of `colour` at 18 % over each of them.
std::vector<RGB> withTints(std::vector<RGB> surfaces, const RGB& colour) {
  const std::size_t plain = surfaces.size();
  for (std::size_t i = 0; i < plain; ++i) surfaces.push_back(over(colour, 0.18, surfaces[i]));
  return surfaces;
}

}  // namespace

double contrast(const RGB& a, const RGB& b) {
  const double la = a.luminance(), lb = b.luminance();
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

RGB over(const RGB& top, double alpha, const RGB& under) { return under.mixed(top, alpha); }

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
  const auto drawn = [](double c) { return std::round(c * 255) / 255; };
  // Steps of 1 %: fine enough that the shade is the least that reads.
  for (int step = 0; step <= 100; ++step) {
    const RGB mixed = colour.mixed(towards, step / 100.0);
    const RGB shade{drawn(mixed.red), drawn(mixed.green), drawn(mixed.blue)};
    if (std::ranges::all_of(
            surfaces, [&](const RGB& under) { return contrast(shade, under) >= drawnContrast; }))
      return shade;
  }
  return towards;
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
  const auto reads = [&](const RGB& fill) { return contrast(white, fill) >= drawnContrast; };
  if (std::ranges::all_of(fills, reads)) return white;
  return legible(colour, false, fills);
}

RGB cardSurface(const Palette& palette, bool dark) {
  return auroraColors(palette, AuroraStyle::vivid, dark)[3];
}

std::vector<RGB> cardSurfaces(const Palette& palette, bool dark) {
  constexpr double grain = 0.08 * 0.5;
  const RGB surface = cardSurface(palette, dark);
  return {surface, over({0, 0, 0}, grain, surface), over({1, 1, 1}, grain, surface)};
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
