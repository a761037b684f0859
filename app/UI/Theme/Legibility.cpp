#include "Legibility.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Backdrops.h"

namespace {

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

RGB cardColour(bool dark) { return over({1, 1, 1}, dark ? 0.055 : 0.9, canvasColour(dark)); }

double secondaryLabelAlpha(bool dark) { return dark ? 0.55 : 0.58; }

RGB legible(const RGB& colour, bool dark, std::span<const RGB> surfaces) {
  const RGB towards = dark ? RGB{1, 1, 1} : RGB{0, 0, 0};
  // Drawn colours are whole 8-bit steps, the surfaces too: a hair over the least contrast
  // keeps what is drawn over it.
  const auto drawn = [](double c) { return std::round(c * 255) / 255; };
  constexpr double drawnContrast = textContrast + 0.05;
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
