/*
 * Turns the names and accent texts that QML passes into typed values, hands them to the capsule,
 * spring, symbol and action rules, and packs the answers as colours, maps and plain values.
 * Unrecognised surface, kind, size and action names fall back to a default instead of failing.
 * Nothing is kept between calls here; the spring slots live in Spring.
 */
#include "Design.h"

#include <algorithm>

#include "AccountRules.h"
#include "CapsuleStyle.h"
#include "Formatting.h"
#include "Spring.h"
#include "Symbols.h"
#include "Theme.h"

namespace {

QColor toQColor(const Colour& colour) { return toColor(colour.rgb, colour.alpha); }

Palette paletteOf(const QString& accent) { return Palette::fromHex(accent.toStdString()); }

// An unknown name counts as the window, which also makes the open action tinted in actionElement.
CapsuleSurface surfaceOf(const QString& name) {
  return capsuleSurfaceFromName(name.toStdString()).value_or(CapsuleSurface::window);
}

}  // namespace

QVariantMap Design::capsuleColors(const QString& kind, const QString& surface, const QString& accent,
                                  bool hovered, bool dark) const {
  const CapsuleKind chosen =
      capsuleKindFromName(kind.toStdString()).value_or(CapsuleKind::filled);
  const CapsuleColours colours =
      drawnCapsuleColours(chosen, surfaceOf(surface), paletteOf(accent), hovered, dark);
  return {{"fg", toQColor(colours.foreground)}, {"bg", toQColor(colours.background)}};
}

QVariantMap Design::metrics(const QString& size) const {
  // An unknown size name gives the regular metrics.
  CapsuleMetrics m = capsuleMetrics(capsuleSizeFromName(size.toStdString()).value_or(CapsuleSize::regular));
  return {{"fontSize", m.fontSize},
          {"minimumWidth", m.minimumWidth},
          {"minimumHeight", m.minimumHeight},
          {"padding", m.padding},
          {"diameter", m.diameter}};
}

QColor Design::markColor(const QString& accent, const QString& surface) const {
  return toQColor(::markColour(paletteOf(accent), surfaceOf(surface)));
}

bool Design::isLight(const QString& accent) const { return paletteOf(accent).isLight(); }

QColor Design::baseColor(const QString& accent) const { return toColor(paletteOf(accent).base); }

// Use the curve with springDuration for the same two values: the easing maps progress 0 to 1 onto
// that settling time, so another duration plays the spring at the wrong speed. Both calls share
// one slot. Response 0.5 with damping 1 settles in 880 ms.
QEasingCurve Design::springCurve(double response, double damping) const {
  return Spring::curve(response, damping).easing;
}

int Design::springDuration(double response, double damping) const {
  return Spring::curve(response, damping).durationMs;
}

QVariantMap Design::symbol(const QString& name) const {
  auto found = Symbols::find(name);
  // The three keys stay present for an unknown name, so a view reads empty strings, not undefined.
  if (!found) return {{"family", QString()}, {"text", QString()}, {"source", QString()}};
  return {{"family", found->ligature.isEmpty() ? QString() : Symbols::fontFamily},
          {"text", found->ligature},
          {"source", found->svg}};
}

PrimaryAction Design::action(const QString& kind) const {
  // An unknown name becomes unavailable, which actionElement shows as a muted title that is no
  // button.
  return PrimaryAction::of(PrimaryAction::kindFromName(kind).value_or(PrimaryAction::Kind::unavailable));
}

PrimaryAction Design::progress(double fraction) const {
  return PrimaryAction::progress(std::clamp(fraction, 0.0, 1.0));
}

PrimaryAction Design::indeterminate() const { return PrimaryAction::progress(std::nullopt); }

QVariantMap Design::actionElement(const PrimaryAction& action, const QString& surface) const {
  using Kind = PrimaryAction::Kind;
  QString key, kind = QStringLiteral("filled");
  bool button = true, trailingSymbol = false;
  switch (action.kind) {
    // An empty map: progress has no title or capsule, so a caller must handle it before reading
    // the keys.
    case Kind::progress: return {};
    case Kind::get: key = QStringLiteral("action.get"); break;
    case Kind::update: key = QStringLiteral("action.update"); break;
    case Kind::restartToUpdate: key = QStringLiteral("action.restartToUpdate"); break;
    case Kind::open:
      key = QStringLiteral("action.open");
      kind = surfaceOf(surface) == CapsuleSurface::window ? QStringLiteral("tinted") : QStringLiteral("filled");
      break;
    case Kind::getFromWebsite:
      key = QStringLiteral("action.getFromWebsite");
      kind = QStringLiteral("tinted");
      trailingSymbol = true;
      break;
    case Kind::comingSoon:
      key = QStringLiteral("action.comingSoon");
      kind = QStringLiteral("muted");
      button = false;
      break;
    case Kind::unavailable:
      // Shares its title with get; only the muted kind and the missing button tell them apart.
      key = QStringLiteral("action.get");
      kind = QStringLiteral("muted");
      button = false;
      break;
  }
  return {{"titleKey", key}, {"capsuleKind", kind}, {"button", button}, {"trailingSymbol", trailingSymbol}};
}

bool Design::showsDoneMark(const PrimaryAction& before, const PrimaryAction& after,
                           bool reduceMotion) const {
  // Only progress ending in open counts; progress falling back to get shows no mark.
  return !reduceMotion && before.kind == PrimaryAction::Kind::progress &&
         after.kind == PrimaryAction::Kind::open;
}

// 0.01 gives 0.03, 0.4 stays and 1.2 gives 1. The order inside std::max matters: a NaN fraction
// yields 0.03.
double Design::arcShare(double fraction) const { return std::clamp(std::max(0.03, fraction), 0.0, 1.0); }

QString Design::percent(double fraction) const { return Formatting::percent(fraction); }

QString Design::initials(const QString& name) const { return AccountRules::avatarInitials(name); }
