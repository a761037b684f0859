/*
 * Fills the screens' list models from the central model. Each sync asks the model for a derived
 * list, turns its apps into rows through `Rows` and hands them to the matching AppListModel.
 * Progress takes a shorter way: one row is made for the product and offered to the lists, with no
 * list derived again.
 */
#include "ListModels.h"

#include <unordered_map>

#include "AppValues.h"
#include "PelloModel.h"
#include "UpdatesPresentation.h"

namespace {

// The rows of one refresh: an app shown in several lists is made into a row once.
class Rows {
 public:
  // Meant to live for one refresh only: the cached rows contain progress numbers, so an instance
  // kept longer would go on giving out old ones.
  explicit Rows(const PelloModel& model) : model_(model) {}

  QList<QVariantMap> of(const AppLists::Apps& apps) {
    QList<QVariantMap> rows;
    rows.reserve(static_cast<qsizetype>(apps.size()));
    for (const auto& app : apps) {
      // Looked up by id alone, so an app in both the library and the featured list gets the row
      // made for whichever was synced first.
      auto made = made_.find(app.id);
      if (made == made_.end())
        made = made_.emplace(app.id, appValue(app, progressOf(model_.liveProgress(), app.id)))
                   .first;
      rows.push_back(made->second);
    }
    return rows;
  }

 private:
  const PelloModel& model_;
  std::unordered_map<std::string, QVariantMap> made_;
};

}  // namespace

ListModels::ListModels(const PelloModel& model, QObject* parent)
    : QObject(parent),
      model_(model),
      discover_(this),
      discoverGrid_(this),
      comingSoon_(this),
      featured_(this),
      library_(this),
      adopted_(this),
      updatesReady_(this),
      updatesAvailable_(this) {}

void ListModels::syncAll() {
  Rows rows(model_);
  discover_.sync(rows.of(model_.discoverApps()));
  discoverGrid_.sync(rows.of(model_.discoverGridApps()));
  comingSoon_.sync(rows.of(model_.comingSoonApps()));
  featured_.sync(rows.of(model_.featuredApps()));
  library_.sync(rows.of(model_.libraryApps()));
  adopted_.sync(rows.of(model_.adoptedApps()));
  // Both update lists are derived from this one presentation of the snapshot.
  const UpdatesPresentation updates{model_.snapshot().apps};
  updatesReady_.sync(rows.of(updates.ready()));
  updatesAvailable_.sync(rows.of(updates.available()));
}

void ListModels::syncDiscover() { discover_.sync(Rows(model_).of(model_.discoverApps())); }

void ListModels::syncGrid() { discoverGrid_.sync(Rows(model_).of(model_.discoverGridApps())); }

void ListModels::syncLibrary() { library_.sync(Rows(model_).of(model_.libraryApps())); }

void ListModels::showProgress(const std::string& productId) {
  auto app = model_.app(productId);
  // An id the model doesn't know changes nothing.
  if (!app) return;
  const QString id = toQString(productId);
  const QVariantMap row = appValue(*app, progressOf(model_.liveProgress(), productId));
  // An app can stand in several lists at once, so each is offered the same row. A list added to
  // this class has to be added here and in syncAll() too.
  for (AppListModel* list : {&discover_, &discoverGrid_, &comingSoon_, &featured_, &library_,
                             &adopted_, &updatesReady_, &updatesAvailable_})
    list->update(id, row);
}
