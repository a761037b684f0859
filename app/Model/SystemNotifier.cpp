/*
 * Sends queued notifications to the desktop's server over D-Bus and turns its signals into
 * responses. deliver queues, pump picks the next step, and askCapabilities and send call pump
 * again when their replies come, so the queue drains without blocking. The server is asked how it
 * reads bodies before anything is sent. Each accepted send fills serverIds_ and posted_, which
 * later serve replacing and answering, and a change of server empties both.
 */
#include "SystemNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include "AppIdentity.h"
#include "Strings.generated.h"

const QString SystemNotifier::service = QStringLiteral("org.freedesktop.Notifications");
const QString SystemNotifier::path = QStringLiteral("/org/freedesktop/Notifications");
const QString SystemNotifier::interface = QStringLiteral("org.freedesktop.Notifications");

namespace {

const QString desktopEntry = QString::fromLatin1(AppIdentity::desktopId);

// A server that reads bodies as markup would otherwise take an app name from the catalog
// as tags.
QString escapedMarkup(const QString& text) {
  QString escaped;
  escaped.reserve(text.size());
  // One pass over the original text, so the ampersands of the entities put in are not escaped
  // again.
  for (QChar c : text) {
    if (c == u'&')
      escaped += u"&amp;";
    else if (c == u'<')
      escaped += u"&lt;";
    else if (c == u'>')
      escaped += u"&gt;";
    else
      escaped += c;
  }
  return escaped;
}

}  // namespace

SystemNotifier::SystemNotifier(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  // Naming the service makes the bus deliver only signals of the name's current owner.
  bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
               SLOT(actionInvoked(uint, QString)));
  bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
               SLOT(notificationClosed(uint, uint)));
  auto* watcher = new QDBusServiceWatcher(service, bus_,
                                          QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &SystemNotifier::serverChanged);
}

void SystemNotifier::deliver(const PelloNotification& notification) {
  queue_.push_back(notification);
  // A server that didn't answer before may be there now.
  if (capabilities_ == Capabilities::failed) capabilities_ = Capabilities::unknown;
  pump();
}

void SystemNotifier::pump() {
  // One send at a time: the reply brings the server's id, which the next notice with the same
  // identifier needs in order to replace the first.
  if (sending_ || queue_.empty()) return;
  // The failed state falls through to sending, so a server that can't name its capabilities still
  // gets the notice.
  if (capabilities_ == Capabilities::unknown) return askCapabilities();
  if (capabilities_ == Capabilities::asking) return;
  PelloNotification next = std::move(queue_.front());
  queue_.pop_front();
  send(next);
}

void SystemNotifier::askCapabilities() {
  capabilities_ = Capabilities::asking;
  QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface,
                                                     QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    QDBusPendingReply<QStringList> reply = *w;
    if (reply.isError()) {
      // Not known: bodies go out escaped, the safe reading for either kind of server.
      capabilities_ = Capabilities::failed;
      bodyMarkup_ = true;
    } else {
      capabilities_ = Capabilities::known;
      bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
    }
    pump();
  });
}

void SystemNotifier::send(const PelloNotification& notification) {
  sending_ = true;
  const QString id = identifier(notification);
  // The list holds pairs of key and label. The server reports the key "default" when the
  // notification itself is activated.
  QStringList actions{QStringLiteral("default"), QString()};
  if (std::holds_alternative<notification::restart>(notification))
    actions << QStringLiteral("restart") << L10n::notifyRestartAction();
  auto replaced = serverIds_.find(id);
  const uint replacesId = replaced == serverIds_.end() ? 0 : replaced->second;
  const QString text = body(notification);

  QDBusMessage call =
      QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
  // The D-Bus call needs exact argument types, hence the uint id and the qint32 time-out, where -1
  // leaves the expiry to the server.
  call << L10n::appName() << replacesId << desktopEntry << title(notification)
       << (bodyMarkup_ ? escapedMarkup(text) : text) << actions
       << QVariantMap{{QStringLiteral("desktop-entry"), desktopEntry}} << qint32(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  Posted posted{id, productId(notification)};
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, posted = std::move(posted)](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            // Cleared on errors too, and before pump, which would otherwise return at once and
            // leave the queue standing.
            sending_ = false;
            QDBusPendingReply<uint> reply = *w;
            // A refused notification is dropped: there is no one to tell.
            if (!reply.isError()) {
              authorized_ = true;
              const uint serverId = reply.value();
              // The server may answer with another id than the one to replace: with 5 stored and 8
              // returned, the record of 5 goes and the identifier then leads to 8.
              auto earlier = serverIds_.find(posted.identifier);
              if (earlier != serverIds_.end() && earlier->second != serverId)
                posted_.erase(earlier->second);
              serverIds_[posted.identifier] = serverId;
              posted_[serverId] = posted;
            }
            pump();
          });
}

void SystemNotifier::actionInvoked(uint id, const QString& key) {
  auto found = posted_.find(id);
  if (found == posted_.end() || !onResponse) return;
  // A copy, so the response doesn't depend on the record staying in posted_.
  const std::optional<std::string> product = found->second.productId;
  // Any other key means open, and so does a restart for a notice without a product.
  if (key == u"restart" && product)
    onResponse(notification::response::restart{*product});
  else
    onResponse(notification::response::open{product});
}

void SystemNotifier::notificationClosed(uint id, uint) { forget(id); }

void SystemNotifier::forget(uint id) {
  auto found = posted_.find(id);
  if (found == posted_.end()) return;
  // The identifier is dropped only while it still leads to this id, so closing an older
  // notification can't undo the entry of a newer one.
  if (auto entry = serverIds_.find(found->second.identifier);
      entry != serverIds_.end() && entry->second == id)
    serverIds_.erase(entry);
  posted_.erase(found);
}

// A new server numbers its notifications afresh: our ids would name other clients'
// notifications there, and it may read bodies differently.
void SystemNotifier::serverChanged() {
  serverIds_.clear();
  posted_.clear();
  // A question under way keeps its state, because its reply will call pump; resetting it would let
  // a second question go out beside it. The queue is kept for the new server.
  if (capabilities_ != Capabilities::asking) capabilities_ = Capabilities::unknown;
}
