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
      const bool reads = contrast(darker, white) >= textContrast;
      return {{reads ? darker : legible(darker, false, onWhite), 1}, {white, 1}};
    }
    case CapsuleKind::tinted: {
      if (window)
        return {{legiblePaletteText(palette, dark), 1}, {palette.base, hovered ? 0.18 : 0.13}};
      if (palette.isLight()) return {contrastInk(palette), {white, hovered ? 0.28 : 0.2}};
      // On a card in the palette's colours, where its words stand (cardSurfaces).
      std::vector<RGB> frosted;
      for (const RGB& card : cardSurfaces(palette, dark))
        for (double alpha : {0.2, 0.28}) frosted.push_back(over(white, alpha, card));
      return {{inkOn(palette.base, frosted), 1}, {white, hovered ? 0.28 : 0.2}};
    }
    case CapsuleKind::muted:
      if (window) {
        // The secondary label colour on the primary label colour's faint fill.
        return {{dark ? white : black, secondaryLabelAlpha(dark)}, {dark ? white : black, 0.06}};
      }
      Colour ink = contrastInk(palette);
      ink.alpha *= 0.75;
      return {ink, {white, 0.16}};
  }
  return {{black, 1}, {white, 1}};
}

Colour brightened(const Colour& colour, double amount) {
  auto up = [amount](double c) { return std::min(1.0, c + amount); };
  return {{up(colour.rgb.red), up(colour.rgb.green), up(colour.rgb.blue)}, colour.alpha};
}

Colour markColour(const Palette& palette, CapsuleSurface surface) {
  if (surface == CapsuleSurface::window) return {palette.base, 1};
  return contrastInk(palette);
}
