#pragma once
// One base colour (an app's accent, or the maker's brand colour) and what the controls
// derive from it.

#include <string_view>

#include "RGB.h"

struct Palette {
  RGB base;

  // The colour of a text; a text that doesn't parse gives the fallback colour, so no view
  // fails on a bad accent.
  static Palette fromHex(std::string_view text);
  static const RGB fallback;
  static const Palette brand;

  // Luminance above 0.6: dark content goes on it.
  bool isLight() const;
  // Text in the palette's colour on the window background.
  RGB text(bool dark) const;
  // Saturation raised by 0.1.
  RGB glow() const;

  friend bool operator==(const Palette& a, const Palette& b) { return a.base == b.base; }
};
