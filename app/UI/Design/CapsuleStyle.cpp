#include "CapsuleStyle.h"

#include <algorithm>
#include <vector>

#include "Legibility.h"

std::optional<CapsuleSize> capsuleSizeFromName(std::string_view name) {
  if (name == "small") return CapsuleSize::small;
  if (name == "regular") return CapsuleSize::regular;
  if (name == "large") return CapsuleSize::large;
  return std::nullopt;
}

std::optional<CapsuleSurface> capsuleSurfaceFromName(std::string_view name) {
  if (name == "window") return CapsuleSurface::window;
  if (name == "colour") return CapsuleSurface::colour;
  return std::nullopt;
}

std::optional<CapsuleKind> capsuleKindFromName(std::string_view name) {
  if (name == "filled") return CapsuleKind::filled;
  if (name == "tinted") return CapsuleKind::tinted;
  if (name == "muted") return CapsuleKind::muted;
  return std::nullopt;
}

CapsuleMetrics capsuleMetrics(CapsuleSize size) {
  switch (size) {
    case CapsuleSize::small: return {12, 52, 24, 14, 24};
    case CapsuleSize::regular: return {13, 68, 28, 14, 28};
    case CapsuleSize::large: return {15, 104, 36, 20, 36};
  }
  return {13, 68, 28, 14, 28};
}

Colour contrastInk(const Palette& palette) {
  return palette.isLight() ? Colour{{0, 0, 0}, 0.84} : Colour{{1, 1, 1}, 1};
}

Colour wordsOn(const Palette& palette) {
  if (palette.isLight()) return contrastInk(palette);
  const RGB fills[] = {palette.base};
  return {inkOn(palette.base, fills), 1};
}

namespace {

// A white fill on a card in the palette's colours (where its words stand, `cardSurfaces`),
// at rest and under the pointer, with the words on it: `words` where they read on both,
// else the ink of the palette that does (`inkOn`). Where no ink reads on both fills at
// the table's alphas (a card of middling lightness, whose white veil lifts it to where
// neither white nor black reads), the alphas move by the least that lets one: at worst to
// none, the card's own surface, which always holds one.
struct Frost {
  double rest, hovered;
  Colour words;
};
Frost frostOn(const Palette& palette, bool dark, double rest, double hovered,
              const Colour& words) {
  const auto fills = [&](double a, double b) {
    std::vector<RGB> out;
    for (const RGB& card : cardSurfaces(palette, dark))
      for (double alpha : {a, b}) out.push_back(over({1, 1, 1}, alpha, card));
    return out;
  };
  const auto wordsRead = [&](const std::vector<RGB>& under) {
    std::vector<RGB> inks;
    for (const RGB& fill : under) inks.push_back(over(words.rgb, words.alpha, fill));
    for (std::size_t i = 0; i < under.size(); ++i)
      if (contrast(inks[i], under[i]) < textContrast + 0.05) return false;
    return true;
  };
  for (int step = 0; step <= 10; ++step)
    for (double shift : {-0.04 * step, 0.04 * step}) {
      const double a = std::clamp(rest + shift, 0.0, 1.0);
      const double b = std::clamp(hovered + shift, 0.0, 1.0);
      const std::vector<RGB> under = fills(a, b);
      if (wordsRead(under)) return {a, b, words};
      const RGB ink = inkOn(palette.base, under);
      if (readsOn(ink, under)) return {a, b, {ink, 1}};
    }
  return {0, 0, {inkOn(palette.base, cardSurfaces(palette, dark)), 1}};
}

}  // namespace

CapsuleColours capsuleColours(CapsuleKind kind, CapsuleSurface surface, const Palette& palette,
                              bool hovered, bool dark) {
  const RGB white{1, 1, 1}, black{0, 0, 0};
  const bool window = surface == CapsuleSurface::window;
  switch (kind) {
    case CapsuleKind::filled: {
      if (window) return {wordsOn(palette), {palette.base, 1}};
      if (palette.isLight()) return {{black, 0.85}, {white, 1}};
      // The base darkened by 20 %, deeper still where that wouldn't read on the white.
      const RGB darker = palette.base.darkened(0.2), onWhite[] = {white};
      return {{readsOn(darker, onWhite) ? darker : legible(darker, false, onWhite), 1}, {white, 1}};
    }
    case CapsuleKind::tinted: {
      if (window)
        return {{legiblePaletteText(palette, dark), 1}, {palette.base, hovered ? 0.18 : 0.13}};
      // On a card in the palette's colours, where its words stand (cardSurfaces).
      const Frost frost = frostOn(palette, dark, 0.2, 0.28, contrastInk(palette));
      return {frost.words, {white, hovered ? frost.hovered : frost.rest}};
    }
    case CapsuleKind::muted:
      if (window) {
        // The secondary label colour on the primary label colour's faint fill.
        return {{dark ? white : black, secondaryLabelAlpha(dark)}, {dark ? white : black, 0.06}};
      }
      // Quieter than the card's own words where that still reads.
      Colour quiet = contrastInk(palette);
      quiet.alpha *= 0.75;
      const Frost frost = frostOn(palette, dark, 0.16, 0.16, quiet);
      return {frost.words, {white, frost.rest}};
  }
  return {{black, 1}, {white, 1}};
}

Colour brightened(const Colour& colour, double amount) {
  auto up = [amount](double c) { return std::min(1.0, c + amount); };
  return {{up(colour.rgb.red), up(colour.rgb.green), up(colour.rgb.blue)}, colour.alpha};
}

CapsuleColours drawnCapsuleColours(CapsuleKind kind, CapsuleSurface surface,
                                   const Palette& palette, bool hovered, bool dark) {
  CapsuleColours colours = capsuleColours(kind, surface, palette, hovered, dark);
  if (!hovered) return colours;
  // The fill brightens; a solid one under light words darkens by as much instead where
  // they wouldn't read on it brightened. The words keep their ink, chosen for the fills
  // they stand on.
  const Colour lit = brightened(colours.background);
  const bool solid = colours.background.alpha >= 1;
  const RGB words = over(colours.foreground.rgb, colours.foreground.alpha, lit.rgb);
  const RGB fills[] = {lit.rgb};
  if (!solid || words.luminance() < lit.rgb.luminance() || readsOn(words, fills)) {
    colours.background = lit;
  } else {
    const auto down = [](double c) { return std::max(0.0, c - hoverLift); };
    const RGB& fill = colours.background.rgb;
    colours.background = {{down(fill.red), down(fill.green), down(fill.blue)}, 1};
  }
  return colours;
}

Colour markColour(const Palette& palette, CapsuleSurface surface) {
  if (surface == CapsuleSurface::window) return {palette.base, 1};
  return contrastInk(palette);
}
