#pragma once
// A colour as three gamma-encoded sRGB components from 0 to 1, with its text form, its
// relative luminance and its hue/saturation/brightness form. Pure values, no Qt.

#include <optional>
#include <string_view>

struct HSB {
  double hue = 0;         // 0 to under 360
  double saturation = 0;  // 0 to 1
  double brightness = 0;  // 0 to 1
};

struct RGB {
  double red = 0;
  double green = 0;
  double blue = 0;

  // "#rrggbb" or "rrggbb", either case, with spaces and tabs around it; anything else
  // (another length, "0x", a sign, an inner space, a line break) gives none.
  static std::optional<RGB> fromHex(std::string_view text);
  static RGB fromHSB(double hue, double saturation, double brightness);

  double luminance() const;
  HSB hsb() const;

  // Each component moved towards `other` by t.
  RGB mixed(const RGB& other, double t) const;
  RGB lightened(double t) const { return mixed({1, 1, 1}, t); }
  RGB darkened(double t) const { return mixed({0, 0, 0}, t); }

  friend bool operator==(const RGB&, const RGB&) = default;
};
