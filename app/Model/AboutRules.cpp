/*
 * Works out what can be said about the application itself: its update status, its privacy page and
 * the notes of a waiting release. The functions keep no state and answer from their arguments
 * alone.
 */
#include "AboutRules.h"

#include "CheckOutcome.h"

namespace AboutRules {

// The first match wins, so the order is the priority: an update that is ready shows as ready even
// while a check runs.
SelfUpdateStatus selfUpdateStatus(AppLocation location,
                                  const std::optional<std::string>& pelloPath,
                                  const std::optional<std::string>& pelloUpdateReady,
                                  const pello::Snapshot& snapshot) {
  using Kind = SelfUpdateStatus::Kind;
  if (!pelloPath && location == AppLocation::elsewhere) return {Kind::move};
  if (pelloUpdateReady) return {Kind::ready, *pelloUpdateReady};
  if (snapshot.updates.checking) return {Kind::checking};
  const auto& pello = snapshot.pello;
  if (pello && pello->available) {
    // Any activity other than idle counts as busy.
    const bool busy = !std::holds_alternative<pello::activity::idle>(pello->activity);
    return {Kind::available, pello->available->version, busy};
  }
  // Without the manager's own record, or after a check that failed, nothing says it is
  // current.
  const bool reached = !CheckOutcome(snapshot, std::nullopt).failed();
  return {Kind::checkForUpdates, {}, false,
          snapshot.updates.lastCheck.has_value() && pello && reached};
}

std::optional<QUrl> privacyUrl(const std::string& website) {
  QUrl url(QString::fromStdString(website), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != u"http" && scheme != u"https") || url.host().isEmpty())
    return std::nullopt;
  // Taken encoded, so existing percent escapes survive. "/app" becomes "/app/privacy" and an empty
  // path "/privacy".
  QString path = url.path(QUrl::FullyEncoded);
  if (!path.endsWith(u'/')) path += u'/';
  url.setPath(path + QStringLiteral("privacy"), QUrl::StrictMode);
  return url;
}

std::optional<std::string> releaseNotes(const pello::Snapshot& snapshot) {
  if (!snapshot.pello || !snapshot.pello->available) return std::nullopt;
  const auto& notes = snapshot.pello->available->notes;
  // Empty notes count as none, so a returned text has content.
  if (!notes || notes->empty()) return std::nullopt;
  return notes;
}

}  // namespace AboutRules
