#pragma once
// The user notifications of the application and the user's answers to them.

#include <QString>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace notification {

// Apps the engine updated by itself, by display name.
struct updated {
  std::vector<std::string> names;

  QString identifier() const;  // "updated": a new batch replaces the last one
  QString title() const;
  QString body() const;
  friend bool operator==(const updated&, const updated&) = default;
};

// A staged update has waited a day for an app that keeps running.
struct restart {
  std::string productId;
  std::string name;
  std::string version;

  QString identifier() const;  // "restart.<productId>.<version>"
  QString title() const;
  QString body() const;
  friend bool operator==(const restart&, const restart&) = default;
};

// An update failed and the app is on `version` again.
struct failed {
  std::string productId;
  std::string name;
  std::string version;

  QString identifier() const;  // "failed.<productId>.<version>"
  QString title() const;
  QString body() const;
  friend bool operator==(const failed&, const failed&) = default;
};

namespace response {
// The "Restart" action of a restart notice.
struct restart {
  std::string productId;
  friend bool operator==(const restart&, const restart&) = default;
};
// The notification itself was opened; the product when it named one.
struct open {
  std::optional<std::string> productId;
  friend bool operator==(const open&, const open&) = default;
};
}  // namespace response

using Response = std::variant<response::restart, response::open>;

}  // namespace notification

using PelloNotification =
    std::variant<notification::updated, notification::restart, notification::failed>;

QString identifier(const PelloNotification& notification);
QString title(const PelloNotification& notification);
QString body(const PelloNotification& notification);
// The product a restart or failure notice is about; none for a batch.
std::optional<std::string> productId(const PelloNotification& notification);

// Names joined as a list for the current locale: "A and B", "A, B, and C".
QString joinedNames(const std::vector<std::string>& names);
