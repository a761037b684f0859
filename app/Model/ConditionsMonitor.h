#pragma once
// Watches the network's cost and the power-saver profile and reports them to the engine
// as `SystemConditions`; asks for a check when the network comes back. The two sources
// are injected: the system's network information and power-profiles-daemon in the
// application, fakes in tests. Every report goes out on the main thread.

#include <pello/engine.h>

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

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

// The system's network information for reachability, and NetworkManager's own `Metered`
// for the cost: the network information's backends either do not know about metered
// connections or read it once from the primary connection's device without following it.
// No NetworkManager reads as not metered; with no network information backend nothing is
// ever reported. Loading a backend asks the system bus and waits for the answers, so it
// happens on a thread of this source's own, which also hears the changes; a NetworkManager
// that is slow to answer delays only the first path.
class SystemNetworkSource final : public NetworkSource {
 public:
  SystemNetworkSource();
  // Ends the thread, after the backend's loading if that is under way.
  ~SystemNetworkSource() override;
  void start(std::function<void(Path)> onPath) override;

 private:
  std::unique_ptr<QThread> thread_;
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
