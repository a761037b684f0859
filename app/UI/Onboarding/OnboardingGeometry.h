#pragma once
// The first run's moving parts for QML: the progress dots, the backdrop's glows, the
// welcome picture's icons and bobbing, and the animated mark's bars (OnboardingRules).

#include <QEasingCurve>
#include <QObject>
#include <QPointF>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "Navigation.h"

class OnboardingGeometry : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // [{width, opacity, current}] per step.
  Q_INVOKABLE QVariantList dots(int count, int index) const;
  Q_INVOKABLE QString progressLabel(int index, int count) const;
  // By the step's raw value; 0 for any other text.
  Q_INVOKABLE double backdropT(const QString& step) const;
  // {upperX, upperY, lowerX, lowerY} in unit coordinates.
  Q_INVOKABLE QVariantMap glows(double t) const;
  Q_INVOKABLE QPointF heroOffset(int index, int count, bool appeared) const;
  Q_INVOKABLE double heroDelay(int index) const;
  // {duration, delay} in seconds.
  Q_INVOKABLE QVariantMap bob(int index) const;
  // [{position, opacity, delay}] in drawing order.
  Q_INVOKABLE QVariantList markBars(bool appeared) const;
  // The pictures (PictureRules): {x, y, rotation, delay} of an app in the account fan;
  // {x, y, rotation, accent} of a confetti piece; the bell's centre on a card.
  Q_INVOKABLE QVariantMap fan(int index, int count, bool appeared) const;
  Q_INVOKABLE QVariantMap confetti(int k, bool appeared) const;
  Q_INVOKABLE QPointF bellCentre(double width, double height) const;
  // {showsMark, title, body} of the sample notice about `app` (an app value; empty for
  // none) and the `others`' names.
  Q_INVOKABLE QVariantMap banner(const QVariantMap& app, const QStringList& others,
                                 bool everything) const;
  // A step's coming and going: a spring of 0.55 s, or a 0.2 s fade with reduced motion.
  Q_INVOKABLE QEasingCurve stepEasing(bool animates) const;
  Q_INVOKABLE int stepDuration(bool animates) const;
};
