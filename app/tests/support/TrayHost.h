#pragma once
// The panel's half of the tray protocol for tests: owns the StatusNotifierWatcher name on a
// connection and records the items it is given, as a desktop panel's host does.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

class TrayHost final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)

 public:
  explicit TrayHost(QDBusConnection bus);
  ~TrayHost() override;

  // The panel starts: its watcher takes the well-known name.
  bool start();
  // The panel ends: the name leaves the bus.
  void stop();

  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }

  QStringList registrations;

 public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& service);

 private:
  QDBusConnection bus_;
  bool started_ = false;
};
