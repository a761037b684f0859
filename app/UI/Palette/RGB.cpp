/*
 * Parses, converts and mixes colours as plain values. `hsb` and `fromHSB` are inverses for
 * components within 0 to 1, up to rounding, so a caller can take a colour apart, shift its hue or
 * saturation and build it again.
 */
#include "RGB.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "Trim.h"

std::optional<RGB> RGB::fromHex(std::string_view text) {
  text = trimSpacesAndTabs(text);
  if (text.starts_with('#')) text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  // from_chars takes no sign, no "0x" and no spaces, and must consume all six.
  std::uint32_t v = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return RGB{((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}

RGB RGB::fromHSB(double hue, double saturation, double brightness) {
  // The inner fmod keeps a negative sign, so a turn is added and taken off again: -22 becomes 338,
  // and 382 becomes 22.
  hue = std::fmod(std::fmod(hue, 360.0) + 360.0, 360.0);
  saturation = std::clamp(saturation, 0.0, 1.0);
  brightness = std::clamp(brightness, 0.0, 1.0);
  double c = saturation * brightness;
  double h = hue / 60.0;
  double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  double m = brightness - c;
  RGB out;
  // The hue circle has six sectors of 60 degrees; the wrapped hue keeps h under 6, so the default
  // is sector 5. Adding m afterwards lifts the three components to the wanted brightness.
  switch (static_cast<int>(h)) {
    case 0: out = {c, x, 0}; break;
    case 1: out = {x, c, 0}; break;
    case 2: out = {0, c, x}; break;
    case 3: out = {0, x, c}; break;
    case 4: out = {x, 0, c}; break;
    default: out = {c, 0, x}; break;
  }
  return {out.red + m, out.green + m, out.blue + m};
}

double RGB::luminance() const {
  // Undoes the sRGB gamma first, because the weights below hold for linear light only. They add up
  // to 1, so white gives 1.
  auto linear = [](double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(red) + 0.7152 * linear(green) + 0.0722 * linear(blue);
}

HSB RGB::hsb() const {
  double max = std::max({red, green, blue});
  double min = std::min({red, green, blue});
  double d = max - min;
  double hue = 0;
  if (d > 0) {
    double h;
    if (max == red)
      h = std::fmod((green - blue) / d, 6.0);  // keeps the dividend's sign
    else if (max == green)
      h = (blue - red) / d + 2;
    else
      h = (red - green) / d + 4;
    hue = h * 60;
    if (hue < 0) hue += 360;
  }
  // Black has a maximum of 0 and takes saturation 0 instead of a division by zero.
  return {hue, max > 0 ? d / max : 0, max};
}

RGB RGB::mixed(const RGB& other, double t) const {
  return {red + (other.red - red) * t, green + (other.green - green) * t,
          blue + (other.blue - blue) * t};
}
