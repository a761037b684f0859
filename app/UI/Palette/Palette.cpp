/*
 * Turns a colour text into a base colour and derives the control shades from it on demand, storing
 * nothing else.
 */
#include "Palette.h"

const RGB Palette::fallback{0.36, 0.33, 0.94};
// Stays below `fallback`, which `fromHex` may read during initialisation.
const Palette Palette::brand = Palette::fromHex("#5b54f0");

Palette Palette::fromHex(std::string_view text) {
  return Palette{RGB::fromHex(text).value_or(fallback)};
}

bool Palette::isLight() const { return base.luminance() > 0.6; }

RGB Palette::text(bool dark) const {
  if (dark) return base.lightened(0.28);
  return base.luminance() > 0.45 ? base.darkened(0.38) : base;
}

RGB Palette::glow() const {
  HSB hsb = base.hsb();
  // `fromHSB` clamps the sum, so a saturation of 0.95 gives 1.
  return RGB::fromHSB(hsb.hue, hsb.saturation + 0.1, hsb.brightness);
}
