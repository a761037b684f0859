/*
 * Computes the backdrop's nine mesh colours and a repeatable noise tile, and passes both to QML.
 * Colours go from the accent text through `Palette` to the free `auroraColors`, which shifts the
 * base and two neighbouring hues lighter or darker. The grain goes from `grainTile` bytes to
 * `grainImage`, which the provider returns; `create` registers that provider under "grain".
 */
#include "Backdrops.h"

#include <QQmlEngine>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Theme.h"

namespace {

RGB shifted(const RGB& colour, double amount) {
  // Amounts beyond 1 either way stop at pure white or black.
  double t = std::min(1.0, std::fabs(amount));
  return amount >= 0 ? colour.lightened(t) : colour.darkened(t);
}

}  // namespace

std::array<RGB, 9> auroraColors(const Palette& palette, AuroraStyle style, bool dark) {
  const RGB b = palette.base;
  HSB hsb = b.hsb();
  // The hue may leave 0 to 360 here; `fromHSB` wraps it.
  const RGB left = RGB::fromHSB(hsb.hue - 22, hsb.saturation, hsb.brightness);
  const RGB right = RGB::fromHSB(hsb.hue + 26, hsb.saturation, hsb.brightness);
  if (style == AuroraStyle::vivid) {
    // In the dark each shift drops by 0.12, so the first goes from 0.20 to 0.08.
    double d = dark ? -0.12 : 0;
    return {shifted(b, 0.20 + d),  shifted(left, 0.10 + d),  shifted(right, 0.16 + d),
            shifted(b, 0 + d),     shifted(b, -0.08 + d),    shifted(right, -0.02 + d),
            shifted(b, -0.34 + d), shifted(b, -0.22 + d),    shifted(left, -0.30 + d)};
  }
  const RGB canvas = canvasColour(dark);
  if (dark) {
    // Light words in the app's colour stand on the wash's middle row (an app's page's
    // hero), on the app's own tint there too. A light colour's wash would hold them under
    // 4.5:1 even in white: the whole wash then darkens further, by the least that lets
    // white read on the tint over its lightest middle colour.
    double more = 0;
    // Tests the three middle colours with the same shifts as the middle row returned below; change
    // both together. The loop after it adds 0.01 at a time and gives up at about 0.3, so the
    // darkest shift, 0.68 + 0.3 = 0.98, still stops short of black.
    const auto holdsWhite = [&](double extra) {
      for (const RGB& middle : {shifted(b, -0.62 - extra), shifted(b, -0.68 - extra),
                                shifted(right, -0.66 - extra)}) {
        const RGB tinted[] = {over(lifted(b), 0.18, middle)};
        if (!readsOn({1, 1, 1}, tinted)) return false;
      }
      return true;
    };
    while (more < 0.3 && !holdsWhite(more)) more += 0.01;
    return {shifted(b, -0.38 - more), shifted(left, -0.50 - more), shifted(right, -0.44 - more),
            shifted(b, -0.62 - more), shifted(b, -0.68 - more),    shifted(right, -0.66 - more),
            canvas,                   canvas,                      canvas};
  }
  // The light wash goes towards white instead, the middle row further than the top one, and ends
  // in the plain canvas.
  return {shifted(b, 0.52), shifted(left, 0.62), shifted(right, 0.56),
          shifted(b, 0.74), shifted(b, 0.80),    shifted(right, 0.76),
          canvas,           canvas,              canvas};
}

QByteArray grainTile() {
  constexpr int side = 128;
  QByteArray tile(side * side * 2, '\0');
  // A fixed start and unsigned arithmetic, which wraps by definition, make the tile the same on
  // each run.
  std::uint64_t state = 0x5B54F0C0FFEEull;
  for (int pixel = 0; pixel < side * side; ++pixel) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z = z ^ (z >> 31);
    // The top seven bits give an alpha from 0 to 127, at most about half opaque.
    auto v = static_cast<char>(z >> 57);
    // The lowest bit picks white or black grain. Premultiplied white has grey equal to alpha and
    // black has 0, so grey never exceeds alpha, as the image format requires.
    tile[2 * pixel] = (z & 1) == 0 ? v : '\0';
    tile[2 * pixel + 1] = v;
  }
  return tile;
}

QImage grainImage() {
  // Built on the first call and kept; later calls return copies that share its pixels.
  static const QImage image = [] {
    const QByteArray tile = grainTile();
    QImage out(128, 128, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 128; ++y) {
      auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
      for (int x = 0; x < 128; ++x) {
        int at = 2 * (y * 128 + x);
        int grey = static_cast<unsigned char>(tile[at]);
        int alpha = static_cast<unsigned char>(tile[at + 1]);
        row[x] = qRgba(grey, grey, grey, alpha);
      }
    }
    return out;
  }();
  return image;
}

QImage GrainImageProvider::requestImage(const QString&, QSize* size, const QSize&) {
  // The requested size is ignored: the tile comes at its own 128 × 128.
  QImage image = grainImage();
  if (size) *size = image.size();
  return image;
}

Backdrops* Backdrops::create(QQmlEngine* engine, QJSEngine*) {
  if (!engine->imageProvider(QStringLiteral("grain")))
    engine->addImageProvider(QStringLiteral("grain"), new GrainImageProvider);
  return new Backdrops(nullptr);
}

QVariantList Backdrops::auroraColors(const QString& accent, const QString& style, bool dark) const {
  // Any text other than "wash" gives the vivid style.
  AuroraStyle chosen = style == QLatin1String("wash") ? AuroraStyle::wash : AuroraStyle::vivid;
  QVariantList colours;
  // The leading `::` selects the free function; without it the name would mean this method.
  for (const RGB& colour : ::auroraColors(Palette::fromHex(accent.toStdString()), chosen, dark))
    colours.append(toColor(colour));
  return colours;
}
