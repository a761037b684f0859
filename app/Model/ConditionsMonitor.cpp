#include "ConditionsMonitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace {

constexpr const char* profilesService = "net.hadess.PowerProfiles";
constexpr const char* profilesPath = "/net/hadess/PowerProfiles";
constexpr const char* profilesInterface = "net.hadess.PowerProfiles";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* managerService = "org.freedesktop.NetworkManager";
constexpr const char* managerPath = "/org/freedesktop/NetworkManager";

// NetworkManager's NMMetered: 1 yes and 3 guessed yes are metered; unknown (0), no (2) and
// guessed no (4) are not.
bool meteredFrom(const QVariant& value) {
  const uint metered = value.toUInt();
  return metered == 1 || metered == 3;
}

// NetworkManager's NMState: connected globally (70) reaches the internet; disconnected (20),
// disconnecting (30), connected locally (50) or to a site (60) do not; unknown (0), asleep
// (10) and connecting (40) say nothing yet, nor does a state it couldn't give.
std::optional<bool> onlineFrom(const QVariant& value) {
  if (!value.isValid()) return std::nullopt;
  switch (value.toUInt()) {
    case 70:
      return true;
    case 20:
    case 30:
    case 50:
    case 60:
      return false;
    default:
      return std::nullopt;
  }
}

}  // namespace

ConditionsMonitor::ConditionsMonitor(std::unique_ptr<NetworkSource> network,
                                     std::unique_ptr<PowerSource> power,
                                     std::function<void(pello::SystemConditions)> report,
                                     std::function<void()> networkReturned, QObject* parent)
    : QObject(parent),
      network_(std::move(network)),
      power_(std::move(power)),
      report_(std::move(report)),
      networkReturned_(std::move(networkReturned)) {}

void ConditionsMonitor::start() {
  // Sources may call from their own threads: hop to ours, and drop the call once this
  // monitor is gone (the queued call dies with its context object).
  QPointer<ConditionsMonitor> self(this);
  if (network_)
    network_->start([self](NetworkSource::Path path) {
      if (!self) return;
      QMetaObject::invokeMethod(
          self.data(), [self, path] {
            if (self) self->update(path.satisfied, path.metered);
          },
          Qt::QueuedConnection);
    });
  if (power_)
    power_->start([self] {
      if (!self) return;
      QMetaObject::invokeMethod(
          self.data(), [self] {
            if (self) self->reportNow();
          },
          Qt::QueuedConnection);
    });
  reportNow();
}

void ConditionsMonitor::update(bool satisfied, bool metered) {
  // The first report after start says how things are, not that anything came back.
  const bool returned = satisfied_.has_value() && !*satisfied_ && satisfied;
  const bool changed = satisfied_ != satisfied;
  satisfied_ = satisfied;
  metered_ = metered;
  reportNow();
  if (changed) Q_EMIT networkChanged();
  if (returned && networkReturned_) networkReturned_();
}

void ConditionsMonitor::reportNow() {
  pello::SystemConditions conditions;
  conditions.metered = metered_;
  conditions.onBattery = std::nullopt;  // the engine reads the power source itself
  conditions.batteryPercent = std::nullopt;
  conditions.lowPower = power_ ? power_->lowPower() : false;
  if (report_) report_(conditions);
}

SystemNetworkSource::SystemNetworkSource(QDBusConnection bus)
    : state_(bus, managerService, managerPath, managerService, "State"),
      cost_(bus, managerService, managerPath, managerService, "Metered") {}

void SystemNetworkSource::start(std::function<void(Path)> onPath) {
  if (onPath_) return;
  onPath_ = std::move(onPath);
  state_.start([this](const QVariant& value) {
    online_ = onlineFrom(value);
    send();
  });
  cost_.start([this](const QVariant& value) {
    metered_ = meteredFrom(value);
    send();
  });
}

void SystemNetworkSource::send() {
  // The first path waits for both answers, so it goes out once and says how things are.
  if (!online_ || !metered_) return;
  const std::pair<bool, bool> path{*online_, *metered_};
  if (sent_ == path) return;
  sent_ = path;
  onPath_({path.first, path.second});
}

BusProperty::BusProperty(QDBusConnection bus, QString service, QString path, QString interface,
                         QString name, QObject* parent)
    : QObject(parent),
      bus_(std::move(bus)),
      service_(std::move(service)),
      path_(std::move(path)),
      interface_(std::move(interface)),
      name_(std::move(name)) {}

void BusProperty::start(std::function<void(const QVariant&)> changed) {
  changed_ = std::move(changed);
  bus_.connect(service_, path_, propertiesInterface, "PropertiesChanged", this,
               SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
  read();
}

void BusProperty::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                    const QStringList& invalidated) {
  if (interface != interface_) return;
  if (auto found = changed.find(name_); found != changed.end())
    changed_(*found);
  else if (invalidated.contains(name_))
    read();
}

void BusProperty::read() {
  QDBusMessage get =
      QDBusMessage::createMethodCall(service_, path_, propertiesInterface, "Get");
  get << interface_ << name_;
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, 5000), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this](QDBusPendingCallWatcher* call) {
            QDBusPendingReply<QDBusVariant> reply = *call;
            call->deleteLater();
            changed_(reply.isError() ? QVariant() : reply.value().variant());
          });
}

PowerProfilesSource::PowerProfilesSource(QDBusConnection bus, QObject* parent)
    : QObject(parent),
      profile_(std::move(bus), profilesService, profilesPath, profilesInterface,
               "ActiveProfile") {}

void PowerProfilesSource::start(std::function<void()> changed) {
  changed_ = std::move(changed);
  // No daemon, or a daemon without the property: not low power.
  profile_.start([this](const QVariant& profile) { set(profile.toString()); });
}

void PowerProfilesSource::set(const QString& profile) {
  const bool lowPower = profile == "power-saver";
  if (lowPower == lowPower_) return;
  lowPower_ = lowPower;
  if (changed_) changed_();
}
