#pragma once
// Whether the desktop is dark and whether it asks for less motion.
//
// Qt 6.4 has no colour-scheme hint, so `dark` comes from the desktop portal's
// "org.freedesktop.appearance" "color-scheme" (1 is dark), followed live through its
// SettingChanged signal; without a portal, from the lightness of the palette's window
// colour. `reduceMotion` is GNOME's "enable-animations" turned off. For tests and
// screenshots, ZEMBROT_PELLO_APPEARANCE=light|dark and ZEMBROT_PELLO_REDUCE_MOTION=0|1
// fix either value.

#include <QDBusMessage>
#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <functional>

class QJSEngine;
class QQmlEngine;

class Appearance : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
  Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY reduceMotionChanged)

 public:
  // The process's one instance, made on first use on the main thread.
  static Appearance& instance();
  static Appearance* create(QQmlEngine*, QJSEngine*);

  bool dark() const { return dark_; }
  bool reduceMotion() const { return reduceMotion_; }

  // Whether GNOME's "enable-animations" is turned off, asked of `program` (gsettings)
  // without waiting: `done` gets the answer on this thread, false when the program can't be
  // started, fails, or hasn't answered within 5 s. The program runs as a child of `context`,
  // and is ended when the application quits, so that no quit waits for it.
  static void askGnomeReducesMotion(QObject* context, std::function<void(bool reduce)> done,
                                    const QString& program = QStringLiteral("gsettings"));

  // Tests and the screenshot harness; a motion value set here stays, whatever the desktop
  // answers later.
  void setDark(bool dark);
  void setReduceMotion(bool reduce);

 Q_SIGNALS:
  void darkChanged();
  void reduceMotionChanged();

 public Q_SLOTS:
  // The portal's SettingChanged(group, key, value) signal.
  void settingChanged(const QDBusMessage& message);

 private:
  Appearance();
  void readPortal();
  // Asks the desktop without waiting; until it answers, things move as usual.
  void readReduceMotion();
  void showReducedMotion(bool reduce);
  bool fixedDark_ = false;
  bool fixedMotion_ = false;
  bool dark_ = false;
  bool reduceMotion_ = false;
};
