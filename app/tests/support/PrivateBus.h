#pragma once
// A dbus-daemon of the test's own, started for the test's lifetime, whose service folder
// the test fills: names can be activatable without anything running, and a test can be a
// panel or a server on one connection and the application on another.

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class PrivateBus {
 public:
  explicit PrivateBus(const QStringList& activatable = {});
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool started() const { return !address_.isEmpty(); }
  // Where clients connect, as DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS say it.
  QString address() const { return address_; }
  // A connection of its own under `name`, closed with the bus.
  QDBusConnection connection(const QString& name = QStringLiteral("private-bus"));

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
  QStringList names_;
};
