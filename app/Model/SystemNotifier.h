#pragma once
// Notifications through the desktop's notification server (org.freedesktop.Notifications
// on the session bus). Deliveries go out one at a time without blocking the caller; a
// notice with the identifier of an earlier one replaces it while the same server runs.
// Answers are taken only from the server that owns the name now, and only for
// notifications this process posted; the product an answer is about comes from our own
// record of what we posted, never from the signal.

#include <QDBusConnection>
#include <QObject>
#include <deque>
#include <map>
#include <optional>
#include <string>

#include "Notifier.h"

class SystemNotifier final : public QObject, public Notifier {
  Q_OBJECT

 public:
  explicit SystemNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                          QObject* parent = nullptr);

  void deliver(const PelloNotification& notification) override;

  // True once the server has taken a notification.
  bool authorized() const { return authorized_; }

  static const QString service;
  static const QString path;
  static const QString interface;

 private Q_SLOTS:
  void actionInvoked(uint id, const QString& key);
  void notificationClosed(uint id, uint reason);

 private:
  struct Posted {
    QString identifier;
    std::optional<std::string> productId;
  };
  enum class Capabilities { unknown, asking, failed, known };

  void pump();
  void askCapabilities();
  void send(const PelloNotification& notification);
  void forget(uint id);
  void serverChanged();

  QDBusConnection bus_;
  bool authorized_ = false;
  Capabilities capabilities_ = Capabilities::unknown;
  bool bodyMarkup_ = false;
  bool sending_ = false;
  std::deque<PelloNotification> queue_;
  // Both hold only while one server runs: its ids start again when it restarts.
  std::map<QString, uint> serverIds_;  // identifier -> the server's id, for replacing
  std::map<uint, Posted> posted_;      // the server's id -> what we posted, for answers
};
