/*
 * Works out the rows of the done step's checklist and keeps them in a list model that touches only
 * what changed. checklist() builds a whole new vector from the flow and the snapshot on each call
 * and remembers nothing. setItems() compares that vector with the rows held and announces at most
 * one removal and one insertion, always in that order. data() and summary() both read the held
 * rows, so the summary's signal goes out after the rows have settled.
 */
#include "DoneChecklistRules.h"

#include <algorithm>

#include "L10n.h"
#include "Onboarding.h"
#include "Strings.generated.h"

// Mixes in the same three fields that the defaulted == compares, so equal items hash alike; a new
// field has to be added here too if it is to count.
size_t qHash(const DoneChecklistItem& item, size_t seed) noexcept {
  return qHashMulti(seed, item.symbol, item.text, item.on);
}

// Gives three to five rows: the Applications row and the account row may be left out, while the
// other three are there in either their on or their other wording.
std::vector<DoneChecklistItem> checklist(const Onboarding& flow, const pello::Snapshot& snapshot) {
  using State = LaunchAtLogin::State;
  std::vector<DoneChecklistItem> items;
  if (flow.location() == AppLocation::applications)
    items.push_back({"folder.fill", L10n::onboardingDoneApplications(), true});
  if (flow.showsInMenuBar())
    items.push_back({"menubar.rectangle", L10n::onboardingDoneMenuBar(), true});
  else
    items.push_back({"moon.fill", L10n::onboardingDoneHidden(), true});
  // An item that still waits for the user's approval counts as opening at login.
  if (flow.loginItem() == State::on || flow.loginItem() == State::needsApproval)
    items.push_back({"power", L10n::onboardingDoneLogin(), true});
  else
    items.push_back({"power", L10n::onboardingDoneNoLogin(), false});
  // Not yet asked and denied share the muted row; only a granted permission counts as on.
  if (flow.notifications() == NotificationPermission::allowed)
    items.push_back({"bell.fill",
                     flow.notifiesInstalledUpdates() ? L10n::onboardingDoneNotifications()
                                                     : L10n::onboardingDoneNotificationsNeeded(),
                     true});
  else
    items.push_back({"bell.fill", L10n::onboardingDoneNoNotifications(), false});
  // Someone signed in gets the row even where flow.signIn() is false; with neither there is no
  // account row.
  if (snapshot.account)
    items.push_back({"person.crop.circle.fill",
                     L10n::format(u"signIn.signedInAs",
                                  {QString::fromStdString(snapshot.account->account.name)}),
                     true});
  else if (flow.signIn())
    // Not signed in is worth a line only where signing in is possible.
    items.push_back({"person.crop.circle", L10n::onboardingDoneSignedOut(), false});
  return items;
}

int DoneChecklistModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(items_.size());
}

QVariant DoneChecklistModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(items_.size())) return {};
  const DoneChecklistItem& item = items_[std::size_t(index.row())];
  switch (role) {
    case symbolRole: return item.symbol;
    case textRole: return item.text;
    case onRole: return item.on;
  }
  return {};
}

QHash<int, QByteArray> DoneChecklistModel::roleNames() const {
  return {{symbolRole, "symbol"}, {textRole, "text"}, {onRole, "on"}};
}

QString DoneChecklistModel::summary() const {
  QStringList lines;
  for (const DoneChecklistItem& item : items_) lines << item.text;
  return lines.join(u'\n');
}

// With A B C D held and A X D coming in, one row matches at the front and one at the back: rows 1
// to 2 go, then X comes in as row 1.
void DoneChecklistModel::setItems(std::vector<DoneChecklistItem> items) {
  // The rows alike at both ends stay; the ones between are replaced.
  const std::size_t front = std::size_t(
      std::mismatch(items_.begin(), items_.end(), items.begin(), items.end()).first -
      items_.begin());
  std::size_t back = 0;
  // Both limits leave out the front rows, so that no row is counted at both ends. Going from A A
  // to A, front is 1 and back must stay 0; a back of 1 would make the unsigned `added` wrap below
  // zero.
  while (back < items_.size() - front && back < items.size() - front &&
         items_[items_.size() - 1 - back] == items[items.size() - 1 - back])
    ++back;
  const std::size_t removed = items_.size() - front - back;
  const std::size_t added = items.size() - front - back;
  // The last row passed to Qt is inclusive, so an empty range can't be expressed and is skipped
  // here and below. The vector changes only between the begin and end calls, as views rely on the
  // model matching what was announced.
  if (removed > 0) {
    beginRemoveRows({}, int(front), int(front + removed - 1));
    items_.erase(items_.begin() + std::ptrdiff_t(front),
                 items_.begin() + std::ptrdiff_t(front + removed));
    endRemoveRows();
  }
  if (added > 0) {
    beginInsertRows({}, int(front), int(front + added - 1));
    items_.insert(items_.begin() + std::ptrdiff_t(front), items.begin() + std::ptrdiff_t(front),
                  items.begin() + std::ptrdiff_t(front + added));
    endInsertRows();
  }
  if (removed > 0 || added > 0) Q_EMIT summaryChanged();
}
