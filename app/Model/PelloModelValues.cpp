// The model's state as QML reads it.
#include "PelloModel.h"

// Absent values become empty strings, because QML gets no optionals. An empty "accountName" may
// therefore also belong to an account without a name, and "signedIn" is what tells the two apart.
QVariantMap PelloModel::snapshotValue() const {
  QVariantMap value{
      {"accountName", snapshot_.account ? toQString(snapshot_.account->account.name) : QString()},
      {"signedIn", snapshot_.account.has_value()},
      {"checking", snapshot_.updates.checking},
      {"offline", snapshot_.catalog.offline},
      {"catalogFetched", snapshot_.catalog.fetchedAt.has_value()},
      {"catalogError", snapshot_.catalog.error ? toQString(snapshot_.catalog.error->code) : QString()},
      {"availableUpdates", static_cast<int>(snapshot_.updates.available)},
  };
  return value;
}

// Keyed by product id, with each entry in the form progressFor gives. An app without progress has
// no key.
QVariantMap PelloModel::liveProgressValue() const {
  QVariantMap value;
  for (const auto& [id, progress] : liveProgress_) value.insert(toQString(id), progressFor(toQString(id)));
  return value;
}

// An empty "onboardingStep" means that no step is stored. Of the recent updates only their number
// is passed on.
QVariantMap PelloModel::interfaceValue() const {
  return {
      {"hasCompletedWelcome", interface_.hasCompletedWelcome},
      {"onboardingStep",
       interface_.onboardingStep ? QString::fromUtf8(rawValue(*interface_.onboardingStep))
                                 : QString()},
      {"hasDismissedAdoptionNote", interface_.hasDismissedAdoptionNote},
      {"showsInMenuBar", interface_.showsInMenuBar},
      {"notifiesInstalledUpdates", interface_.notifiesInstalledUpdates},
      {"recentUpdateCount", static_cast<int>(interface_.recentUpdates.size())},
  };
}

void PelloModel::clearPelloUpdateReady() {
  // Returning early keeps the signal for real changes.
  if (!pelloUpdateReady_) return;
  pelloUpdateReady_.reset();
  Q_EMIT pelloUpdateReadyChanged();
}

QString PelloModel::pelloUpdateReadyValue() const {
  return pelloUpdateReady_ ? toQString(*pelloUpdateReady_) : QString();
}

QStringList PelloModel::pathValue() const {
  QStringList ids;
  for (const auto& route : path_) ids.push_back(toQString(route.id));
  return ids;
}

// Replaces the whole path, in the order given. The ids aren't checked against the known apps here.
void PelloModel::setPathValue(const QStringList& ids) {
  std::vector<AppRoute> path;
  for (const auto& id : ids) path.push_back(AppRoute{id.toStdString()});
  setPath(std::move(path));
}

QString PelloModel::discoverCategoryValue() const {
  return discoverCategory_ ? toQString(*discoverCategory_) : QString();
}

// The inverse of discoverCategoryValue: an empty string stands for no category, so an empty key
// can't be chosen.
void PelloModel::setDiscoverCategoryValue(const QString& category) {
  setDiscoverCategory(category.isEmpty() ? std::nullopt
                                         : std::optional<std::string>(category.toStdString()));
}

QString PelloModel::signedInNameValue() const {
  return signedInName_ ? toQString(*signedInName_) : QString();
}
