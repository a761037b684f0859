#include "OnboardingGeometry.h"

#include "OnboardingRules.h"
#include "Spring.h"

QVariantList OnboardingGeometry::dots(int count, int index) const {
  QVariantList row;
  for (const auto& dot : OnboardingRules::dots(count, index))
    row.push_back(QVariantMap{{"width", dot.width}, {"opacity", dot.opacity}, {"current", dot.current}});
  return row;
}

QString OnboardingGeometry::progressLabel(int index, int count) const {
  return OnboardingRules::progressLabel(index, count);
}

double OnboardingGeometry::backdropT(const QString& step) const {
  auto known = fromRaw<OnboardingStep>(step.toStdString());
  return known ? OnboardingRules::backdropT(*known) : 0;
}

QVariantMap OnboardingGeometry::glows(double t) const {
  const auto glows = OnboardingRules::glows(t);
  return {{"upperX", glows.upper.x()}, {"upperY", glows.upper.y()},
          {"lowerX", glows.lower.x()}, {"lowerY", glows.lower.y()}};
}

QPointF OnboardingGeometry::heroOffset(int index, int count, bool appeared) const {
  return OnboardingRules::heroOffset(index, count, appeared);
}

double OnboardingGeometry::heroDelay(int index) const { return OnboardingRules::heroDelay(index); }

QVariantMap OnboardingGeometry::bob(int index) const {
  const auto bob = OnboardingRules::bob(index);
  return {{"duration", bob.duration}, {"delay", bob.delay}};
}

QVariantList OnboardingGeometry::markBars(bool appeared) const {
  QVariantList bars;
  for (const auto& bar : OnboardingRules::markBars(appeared))
    bars.push_back(QVariantMap{{"position", bar.position}, {"opacity", bar.opacity}, {"delay", bar.delay}});
  return bars;
}

QEasingCurve OnboardingGeometry::stepEasing(bool animates) const {
  return animates ? Spring::curve(0.55, 0.88).easing : QEasingCurve(QEasingCurve::InOutQuad);
}

int OnboardingGeometry::stepDuration(bool animates) const {
  return animates ? Spring::curve(0.55, 0.88).durationMs : 200;
}
