/*
 * Holds two flags for the whole process, dark and reduced motion, and tells QML when either
 * changes. Each is fixed by an environment variable or taken from the desktop: darkness starts
 * from the palette and is then corrected by the portal's answer and its later signals, while
 * motion is asked once of a child process. The desktop's answers arrive through the event loop, so
 * the constructor doesn't wait for them. All changes after construction go through setDark() and
 * showReducedMotion(), which emit only when the value differs.
 */
#include "Appearance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>
#include <QProcess>
#include <QQmlEngine>
#include <QTimer>
#include <memory>
#include <utility>

#include "ChildProcess.h"

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

// The portal's Read answers a variant that holds the value's variant.
QVariant unwrap(QVariant value) {
  // Loops because the nesting differs between a Read reply and a signal; a value that isn't
  // wrapped comes back unchanged.
  while (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

bool paletteIsDark() {
  // A window colour of (30, 30, 30) has a lightness of about 0.12 and counts as dark; (240, 240,
  // 240) has 0.94 and counts as light.
  return QGuiApplication::palette().color(QPalette::Window).lightnessF() < 0.5;
}

}  // namespace

Appearance& Appearance::instance() {
  static Appearance* appearance = new Appearance();  // lives as long as the process
  return *appearance;
}

Appearance* Appearance::create(QQmlEngine*, QJSEngine*) {
  Appearance* appearance = &instance();
  // Without this the QML engine would own the object and delete it with itself, leaving instance()
  // with a dangling pointer.
  QJSEngine::setObjectOwnership(appearance, QJSEngine::CppOwnership);
  return appearance;
}

Appearance::Appearance() {
  QByteArray fixed = qgetenv("ZEMBROT_PELLO_APPEARANCE");
  // Any other value, or none, leaves the choice to the desktop. A fixed value also skips
  // readPortal(), so no signal is subscribed to.
  if (fixed == "dark" || fixed == "light") {
    fixedDark_ = true;
    dark_ = fixed == "dark";
  } else {
    dark_ = paletteIsDark();
    readPortal();
  }
  QByteArray motion = qgetenv("ZEMBROT_PELLO_REDUCE_MOTION");
  if (motion == "0" || motion == "1") {
    fixedMotion_ = true;
    reduceMotion_ = motion == "1";
  } else {
    readReduceMotion();
  }
}

void Appearance::readPortal() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  // With the service's name, QtDBus takes the signal only from that name's owner.
  // With the service's name, QtDBus takes the signal only from that name's owner.
  bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
              SLOT(settingChanged(QDBusMessage)));
  // Sent after subscribing to the signal, so a change made between the two isn't missed.
  QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                     QStringLiteral("Read"));
  read << appearanceGroup << colorSchemeKey;
  // Asynchronous, so that a missing or slow portal never holds up the first window.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    QDBusPendingReply<QVariant> reply = *call;
    // On an error the value taken from the palette stays.
    if (reply.isError() || fixedDark_) return;
    // Only 1 means dark. Any other number is light, and so is a value that isn't a number, for
    // which toUInt() gives 0.
    setDark(unwrap(reply.value()).toUInt() == 1);
  });
}

void Appearance::readReduceMotion() {
  askGnomeReducesMotion(this, [this](bool reduce) {
    // Checked when the answer arrives, not when it is asked for, because setReduceMotion() may
    // have been called in between.
    if (!fixedMotion_) showReducedMotion(reduce);
  });
}

void Appearance::askGnomeReducesMotion(QObject* context, std::function<void(bool)> done,
                                       const QString& program) {
  // Only GNOME's setting says so; a desktop without gsettings animates.
  auto* gsettings = new QProcess(context);
  ChildProcess::closeInheritedDescriptors(*gsettings);
  // Shared by the copies of `answer` in the handlers below, so whichever comes first calls `done`
  // and later ones are dropped.
  auto answered = std::make_shared<bool>(false);
  auto answer = [answered, done = std::move(done)](bool reduce) {
    if (!std::exchange(*answered, true)) done(reduce);
  };
  QObject::connect(gsettings, &QProcess::finished, gsettings,
                   [gsettings, answer](int code, QProcess::ExitStatus status) {
                     // The sense is inverted: output of "false\n" with exit code 0 means
                     // animations are off, so motion is reduced. Other output, a crash or a
                     // non-zero code answers false.
                     answer(status == QProcess::NormalExit && code == 0 &&
                            gsettings->readAllStandardOutput().trimmed() == "false");
                     gsettings->deleteLater();
                   });
  QObject::connect(gsettings, &QProcess::errorOccurred, gsettings,
                   [gsettings, answer](QProcess::ProcessError error) {
                     // A program that never started emits no `finished`, so it is answered and
                     // released here. After a crash `finished` still follows and does both.
                     if (error != QProcess::FailedToStart) return;
                     answer(false);
                     gsettings->deleteLater();
                   });
  // Killed, it still ends through `finished`, which lets the object go.
  QTimer::singleShot(5000, gsettings, [gsettings, answer] {
    // Answers before the kill, so the caller hears at five seconds; the `finished` that follows
    // finds the question already answered.
    answer(false);
    gsettings->kill();
  });
  if (QCoreApplication* application = QCoreApplication::instance())
    QObject::connect(application, &QCoreApplication::aboutToQuit, gsettings,
                     [gsettings] { gsettings->kill(); });
  // Started last, so that a failure reported during the start finds its handler connected.
  gsettings->start(program, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                             QStringLiteral("enable-animations")});
}

void Appearance::settingChanged(const QDBusMessage& message) {
  const QVariantList arguments = message.arguments();
  // The portal sends this signal for other settings too, so the group and key are compared. The
  // count comes first because the indexing after it relies on three arguments.
  if (fixedDark_ || arguments.size() != 3 || arguments[0].toString() != appearanceGroup ||
      arguments[1].toString() != colorSchemeKey)
    return;
  setDark(unwrap(arguments[2]).toUInt() == 1);
}

// Leaves fixedDark_ alone, so unlike with setReduceMotion() a later portal answer or signal can
// replace a value set here.
void Appearance::setDark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  Q_EMIT darkChanged();
}

void Appearance::setReduceMotion(bool reduce) {
  // A value set here wins over the desktop's answer, even one still on its way.
  fixedMotion_ = true;
  showReducedMotion(reduce);
}

// Doesn't touch fixedMotion_, which lets the desktop's answer use it without counting as a value
// set by hand.
void Appearance::showReducedMotion(bool reduce) {
  if (reduce == reduceMotion_) return;
  reduceMotion_ = reduce;
  Q_EMIT reduceMotionChanged();
}
