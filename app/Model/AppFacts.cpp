/*
 * Turns one app view into the values shown by the facts strip and the information card. Both
 * builders take version and size from the same two helpers, so the strip and the card can't
 * disagree, and a value that is unknown there drops its row. Nothing is kept between calls. The
 * website becomes a link only after its scheme and host pass a check, and otherwise stays plain
 * text.
 */
#include "AppFacts.h"

#include "Formatting.h"
#include "L10n.h"
#include "Names.h"
#include "Strings.generated.h"

namespace AppFacts {
namespace {

QString factText(const std::string& text) { return QString::fromStdString(text); }

QString factChannelText(pello::Channel channel) {
  switch (channel) {
    case pello::Channel::stable: return L10n::channelStable();
    case pello::Channel::beta: return L10n::channelBeta();
    case pello::Channel::alpha: return L10n::channelAlpha();
  }
  // No default label, so a compiler can warn when a channel is added; a value outside the three
  // falls through to an empty string.
  return {};
}

// The download's size, when the catalog knows it.
std::optional<QString> factSizeText(const pello::AppView& app) {
  // A size of 0 counts as unknown, so the row is left out instead of showing zero bytes.
  if (!app.available || app.available->size == 0) return std::nullopt;
  return Formatting::bytes(app.available->size);
}

}  // namespace

std::optional<std::string> versionText(const pello::AppView& app) {
  if (app.installed) return app.installed->version;
  if (app.available) return app.available->version;
  return app.latestVersion;
}

std::vector<Fact> facts(const pello::AppView& app) {
  std::vector<Fact> shown;
  shown.push_back({L10n::appInfoCategory(), Names::category(app.category),
                   Names::categorySymbol(app.category)});
  if (auto version = versionText(app))
    shown.push_back({L10n::appInfoVersion(), factText(*version), QStringLiteral("tag")});
  if (auto size = factSizeText(app))
    shown.push_back({L10n::appInfoSize(), *size, QStringLiteral("arrow.down.circle")});
  shown.push_back({L10n::appInfoDeveloper(), L10n::appName(),
                   QStringLiteral("square.stack.3d.up.fill")});
  return shown;
}

std::optional<WebsiteLink> websiteLink(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  // Strict parsing rejects a malformed address instead of repairing it. Text such as "example.com"
  // still parses, as a relative path, and is turned away below for its empty scheme.
  QUrl url(text, QUrl::StrictMode);
  // Any other scheme (file:, javascript:, a custom handler) would be handed to whatever
  // program claims it.
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"http" && scheme != u"https")) return std::nullopt;
  QString host = url.host(QUrl::FullyEncoded);
  if (host.isEmpty()) return std::nullopt;
  return WebsiteLink{host, url};
}

QString abbreviateHome(const QString& path, const QString& home) {
  // With "/" as home, the root folder itself would read as "~".
  if (home.isEmpty() || home == u"/") return path;
  // The prefix test below needs a slash after the home folder, so the folder itself is matched
  // here. `home` must come without a trailing slash: "/home/al" turns "/home/al/Apps" into
  // "~/Apps", while "/home/al/" would leave it unshortened.
  if (path == home) return QStringLiteral("~");
  // At a folder boundary only: "/home/alice" is not inside "/home/al".
  if (path.startsWith(home + u'/')) return u'~' + path.mid(home.size());
  return path;
}

std::vector<InformationRow> informationRows(const pello::AppView& app, const QString& home) {
  std::vector<InformationRow> rows;
  rows.push_back({L10n::appInfoDeveloper(), L10n::appName()});
  rows.push_back({L10n::appInfoCategory(), Names::category(app.category)});
  if (auto version = versionText(app)) rows.push_back({L10n::appInfoVersion(), factText(*version)});
  if (auto size = factSizeText(app)) rows.push_back({L10n::appInfoSize(), *size});
  // An app that isn't installed gets this row only when its channel differs from stable.
  if (app.installed || app.channel != pello::Channel::stable)
    rows.push_back({L10n::appInfoChannel(), factChannelText(app.channel)});
  if (app.installed) {
    rows.push_back({L10n::appInfoUpdates(), app.automaticUpdates ? L10n::appInfoUpdatesAutomatic()
                                                                 : L10n::appInfoUpdatesManual()});
    rows.push_back(
        {L10n::appInfoLocation(), abbreviateHome(factText(app.installed->path), home)});
  }
  auto link = websiteLink(factText(app.website));
  // An address that wouldn't open shows as the text it is.
  rows.push_back({L10n::appInfoWebsite(), link ? link->title : factText(app.website), link, true});
  rows.push_back({L10n::appInfoPrivacy(), L10n::appInfoPrivacyValue()});
  return rows;
}

}  // namespace AppFacts
