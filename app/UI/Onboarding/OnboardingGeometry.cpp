/*
 * Hands the first run's geometry to QML: each call passes its arguments to OnboardingRules,
 * PictureRules or Spring and repacks the plain result as a map, list, point or number. The object
 * keeps no state, so calls may come in any order. The map keys are the contract with QML, which
 * looks them up by name when it runs: a renamed key reads as undefined there instead of failing to
 * compile.
 */
#include "OnboardingGeometry.h"

#include "OnboardingRules.h"
#include "PictureRules.h"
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

// Text that is no step gives 0, which is also the welcome step's value, so the backdrop then rests
// at its start.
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

// Has to use the same spring numbers as stepDuration(): the curve and its length come from one
// Spring::curve result, and changing them in one place only would play the curve over the wrong
// time.
QEasingCurve OnboardingGeometry::stepEasing(bool animates) const {
  return animates ? Spring::curve(0.55, 0.88).easing : QEasingCurve(QEasingCurve::InOutQuad);
}

int OnboardingGeometry::stepDuration(bool animates) const {
  return animates ? Spring::curve(0.55, 0.88).durationMs : 200;
}

QVariantMap OnboardingGeometry::fan(int index, int count, bool appeared) const {
  const auto place = PictureRules::fan(index, count, appeared);
  return {{"x", place.offset.x()}, {"y", place.offset.y()}, {"rotation", place.rotation},
          {"delay", place.delay}};
}

QVariantMap OnboardingGeometry::confetti(int k, bool appeared) const {
  const auto piece = PictureRules::confetti(k, appeared);
  return {{"x", piece.offset.x()}, {"y", piece.offset.y()}, {"rotation", piece.rotation},
          {"accent", piece.accent}};
}

QPointF OnboardingGeometry::bellCentre(double width, double height) const {
  return PictureRules::bellCentre(QSizeF(width, height));
}

QVariantMap OnboardingGeometry::banner(const QVariantMap& app, const QStringList& others,
                                       bool everything) const {
  // An empty `app` leaves both unset, which the rule can tell from an empty text. An app without a
  // latest version still passes its name, with the version left unset.
  std::optional<QString> name, version;
  if (!app.isEmpty()) {
    name = app.value("name").toString();
    if (const QString latest = app.value("latestVersion").toString(); !latest.isEmpty())
      version = latest;
  }
  const auto sample = PictureRules::banner(name, version, others, everything);
  return {{"showsMark", sample.showsMark}, {"title", sample.title}, {"body", sample.body}};
}
