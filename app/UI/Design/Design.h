#pragma once
// The design rules for QML: capsule colours and metrics, spring curves, symbols and the
// action button's choices. QML passes names ("filled", "window", "small") and an accent
// text; the rules themselves live in CapsuleStyle, Spring, Symbols and PrimaryAction.

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include "PrimaryAction.h"

class Design : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString brand READ brand CONSTANT)
  // The accent of a button that ends something (signing out): a red deep enough that its
  // white title reads at 4.5:1, hovered too.
  Q_PROPERTY(QString destructive READ destructive CONSTANT)

 public:
  using QObject::QObject;

  QString brand() const { return QStringLiteral("#5b54f0"); }
  QString destructive() const { return QStringLiteral("#bc3b3f"); }

  // {fg, bg}: the capsule's text and fill, with the hover lift when `hovered`.
  Q_INVOKABLE QVariantMap capsuleColors(const QString& kind, const QString& surface,
                                        const QString& accent, bool hovered, bool dark) const;
  // {fontSize, minimumWidth, minimumHeight, padding, diameter}.
  Q_INVOKABLE QVariantMap metrics(const QString& size) const;
  Q_INVOKABLE QColor markColor(const QString& accent, const QString& surface) const;
  Q_INVOKABLE bool isLight(const QString& accent) const;
  Q_INVOKABLE QColor baseColor(const QString& accent) const;

  Q_INVOKABLE QEasingCurve springCurve(double response, double damping) const;
  Q_INVOKABLE QEasingCurve easeOut() const { return QEasingCurve(QEasingCurve::OutQuad); }
  Q_INVOKABLE int springDuration(double response, double damping) const;

  // {family, text, source}: a ligature of the icon font, or an image.
  Q_INVOKABLE QVariantMap symbol(const QString& name) const;

  // Primary actions for QML: "get", "open", …; progress with or without a fraction.
  Q_INVOKABLE PrimaryAction action(const QString& kind) const;
  Q_INVOKABLE PrimaryAction progress(double fraction) const;
  Q_INVOKABLE PrimaryAction indeterminate() const;
  // What the action button shows for an action: {titleKey, capsuleKind, button,
  // trailingSymbol}; capsuleKind depends on the surface for open.
  Q_INVOKABLE QVariantMap actionElement(const PrimaryAction& action, const QString& surface) const;
  // Whether going from `before` to `after` shows the check mark first.
  Q_INVOKABLE bool showsDoneMark(const PrimaryAction& before, const PrimaryAction& after,
                                 bool reduceMotion) const;
  // A whole percentage for the locale.
  Q_INVOKABLE QString percent(double fraction) const;
  // The ring's arc: the larger of 0.03 and the fraction, at most 1.
  Q_INVOKABLE double arcShare(double fraction) const;
  // An avatar's initials for a name.
  Q_INVOKABLE QString initials(const QString& name) const;
};
