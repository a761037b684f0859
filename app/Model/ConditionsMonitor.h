#pragma once
// Watches the network's cost and the power-saver profile and reports them to the engine
// as `SystemConditions`; asks for a check when the network comes back. The two sources
// are injected: the system's network information and power-profiles-daemon in the
// application, fakes in tests. Every report goes out on the main thread.

#include <pello/engine.h>

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

// Reports the default network path: whether it can reach the internet and whether it is
// metered. `onPath` may be called from any thread.
class NetworkSource {
 public:
  struct Path {
    bool satisfied = false;
    bool metered = false;
  };
  virtual ~NetworkSource() = default;
  virtual void start(std::function<void(Path)> onPath) = 0;
};

// Tells whether the power-saver profile is active; `changed` runs when it may have changed.
class PowerSource {
 public:
  virtual ~PowerSource() = default;
  virtual bool lowPower() const = 0;
  virtual void start(std::function<void()> changed) = 0;
};

class ConditionsMonitor final : public QObject {
  Q_OBJECT

 public:
  ConditionsMonitor(std::unique_ptr<NetworkSource> network, std::unique_ptr<PowerSource> power,
                    std::function<void(pello::SystemConditions)> report,
                    std::function<void()> networkReturned, QObject* parent = nullptr);

  // Starts both sources, then reports once without waiting for the first path.
  void start();

  std::optional<bool> satisfied() const { return satisfied_; }
  bool metered() const { return metered_; }

 Q_SIGNALS:
  // `satisfied` changed: the system gained or lost its network, or said for the first time.
  void networkChanged();

 private:
  void update(bool satisfied, bool metered);
  void reportNow();

  std::unique_ptr<NetworkSource> network_;
  std::unique_ptr<PowerSource> power_;
  std::optional<bool> satisfied_;
  bool metered_ = false;
  std::function<void(pello::SystemConditions)> report_;
  std::function<void()> networkReturned_;
};

// One property of an object on a bus: read once without waiting, then followed through
// PropertiesChanged. `changed` gets the value, or an invalid QVariant when there is no such
// service or property. Lives on the thread that starts it; its answers come on that thread.
class BusProperty final : public QObject {
  Q_OBJECT

 public:
  BusProperty(QDBusConnection bus, QString service, QString path, QString interface,
              QString name, QObject* parent = nullptr);
  void start(std::function<void(const QVariant&)> changed);

 private Q_SLOTS:
  void propertiesChanged(const QString& interface, const QVariantMap& changed,
                         const QStringList& invalidated);

 private:
  void read();

  QDBusConnection bus_;
  QString service_;
  QString path_;
  QString interface_;
  QString name_;
  std::function<void(const QVariant&)> changed_;
};

// NetworkManager on the system bus: its `State` for whether the internet can be reached
// (connected globally; unknown, asleep and connecting say nothing yet) and its `Metered` for
// the cost. Both are read without waiting and followed through PropertiesChanged on the
// thread that starts the source, so no call waits on NetworkManager: one that is slow to
// answer, or never does, delays only the first path, and dropping the source leaves
// nothing behind to wait for. The first path goes out once both have answered; no
// NetworkManager reports none, and a `Metered` it can't give reads as not metered.
class SystemNetworkSource final : public NetworkSource {
 public:
  explicit SystemNetworkSource(QDBusConnection bus = QDBusConnection::systemBus());
  void start(std::function<void(Path)> onPath) override;

 private:
  void send();

  BusProperty state_;
  BusProperty cost_;
  std::optional<bool> online_;  // none while the state is unknown
  std::optional<bool> metered_;
  std::optional<std::pair<bool, bool>> sent_;
  std::function<void(Path)> onPath_;
};

// power-profiles-daemon's "power-saver" profile on the given (system) bus. No daemon reads
// as not low power. The profile is read asynchronously, so the main thread never waits on
// the bus.
class PowerProfilesSource final : public QObject, public PowerSource {
  Q_OBJECT

 public:
  explicit PowerProfilesSource(QDBusConnection bus, QObject* parent = nullptr);
  bool lowPower() const override { return lowPower_; }
  void start(std::function<void()> changed) override;

 private:
  void set(const QString& profile);

  BusProperty profile_;
  bool lowPower_ = false;
  std::function<void()> changed_;
};
