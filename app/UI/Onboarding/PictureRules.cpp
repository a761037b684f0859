/*
 * Works out the sample notice's wording and the places of icons, confetti and bell from plain
 * arguments, keeping no state. The fan and the confetti each have a start and an end pose, picked
 * by `appeared`, so a caller can move a piece from one to the other.
 */
#include "PictureRules.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "L10n.h"
#include "PelloNotification.h"
#include "Strings.generated.h"

namespace PictureRules {

Banner banner(const std::optional<QString>& appName, const std::optional<QString>& latestVersion,
              const QStringList& others, bool everything) {
  const QString name = appName.value_or(L10n::appName());
  if (everything) {
    std::vector<std::string> names{name.toStdString()};
    for (const QString& other : others) names.push_back(other.toStdString());
    const notification::updated notice{names};
    return {true, notice.title(), notice.body()};
  }
  // Without an app name the version is "2.0" even if `latestVersion` holds one.
  const QString version = appName ? latestVersion.value_or(QStringLiteral("2.0")) : "2.0";
  const notification::restart notice{{}, name.toStdString(), version.toStdString()};
  return {!appName, notice.title(), notice.body()};
}

FanPlace fan(int index, int count, bool appeared) {
  // Signed distance from the fan's middle. Of six icons, index 0 has p = -2.5: it ends at (-195,
  // 85), turned by -22.5 degrees, with a delay of 0.4 s.
  const double p = index - (count - 1) / 2.0;
  const double delay = 0.2 + 0.08 * std::abs(p);
  if (!appeared) return {QPointF(0, 60), 0, delay};
  return {QPointF(78 * p, 14 * std::abs(p) + 50), 9 * p, delay};
}

Confetti confetti(int k, bool appeared) {
  const double a = k / 12.0 * 2 * std::numbers::pi;
  const bool accent = k % 2 == 1;
  if (!appeared) return {QPointF(0, 0), 0, accent};
  return {QPointF(150 * std::cos(a), 110 * std::sin(a)), 120, accent};
}

QPointF bellCentre(QSizeF card) {
  // The 64-point disc sits in the card's top-trailing corner, moved by (−198, 128).
  return {card.width() - 32 - 198, 32 + 128};
}

}  // namespace PictureRules
