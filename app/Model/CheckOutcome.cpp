#include "CheckOutcome.h"

#include "Formatting.h"
#include "L10n.h"

namespace {

// What a failure of each kind is told with: its symbol and the keys of its texts.
struct Words {
  QString symbol;
  QStringView shortText;
  QStringView detail;
  QStringView firstLaunch;
  QStringView banner;  // with the catalog's age as its one argument
};

Words words(CheckOutcome::Kind kind) {
  using Kind = CheckOutcome::Kind;
  switch (kind) {
    case Kind::reached:
      break;
    case Kind::offline:
      return {QStringLiteral("wifi.slash"), u"sidebar.offline", u"updates.failed.offline",
              u"error.firstLaunchOffline", u"error.offlineBanner"};
    case Kind::unreachable:
      return {QStringLiteral("icloud.slash"), u"sidebar.unreachable", u"updates.failed.unreachable",
              u"error.firstLaunchUnreachable", u"error.unreachableBanner"};
    case Kind::notSetUp:
      return {QStringLiteral("exclamationmark.triangle.fill"), u"sidebar.unavailable",
              u"error.config", u"error.config", u"error.config"};
  }
  return {};
}

QString text(QStringView key) { return key.isEmpty() ? QString() : L10n::string(key, L10n::english(key)); }

}  // namespace

CheckOutcome::CheckOutcome(const pello::Snapshot& snapshot, std::optional<bool> network) {
  const pello::CatalogStatus& catalog = snapshot.catalog;
  if (!catalog.offline && !catalog.error) {
    kind_ = Kind::reached;
    lastReached_ = snapshot.updates.lastCheck;
    return;
  }
  // The engine's time of the last check is that of the failure; the catalog's is that of
  // the last check that brought it.
  lastReached_ = catalog.fetchedAt;
  if (catalog.error && catalog.error->code == "config")
    kind_ = Kind::notSetUp;
  else
    kind_ = network == false ? Kind::offline : Kind::unreachable;
}

QString CheckOutcome::symbol() const { return words(kind_).symbol; }

QString CheckOutcome::shortText() const { return text(words(kind_).shortText); }

QString CheckOutcome::title() const { return failed() ? text(u"updates.failed.title") : QString(); }

QString CheckOutcome::detail() const { return text(words(kind_).detail); }

QString CheckOutcome::firstLaunchText() const { return text(words(kind_).firstLaunch); }

QString CheckOutcome::bannerText(std::int64_t fetchedAt, std::int64_t now) const {
  const QStringView key = words(kind_).banner;
  if (key.isEmpty()) return {};
  return L10n::format(key, {Formatting::relative(fetchedAt, now)});
}
