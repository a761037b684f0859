#pragma once
// The app lists the screens show, each kept by id for its view: the catalog's search
// results, grid, coming-soon and featured apps, the library, the adopted apps and the
// Updates screen's two lists. They follow the central model: each refresh brings every
// list in line with its derived list, a new search text, category or library filter only
// the list it narrows, and a download's progress only the rows of that app.

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <string>

#include "AppListModel.h"

class PelloModel;

class ListModels final : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The central model keeps the lists")
  Q_PROPERTY(AppListModel* discover READ discover CONSTANT)
  Q_PROPERTY(AppListModel* discoverGrid READ discoverGrid CONSTANT)
  Q_PROPERTY(AppListModel* comingSoon READ comingSoon CONSTANT)
  Q_PROPERTY(AppListModel* featured READ featured CONSTANT)
  Q_PROPERTY(AppListModel* library READ library CONSTANT)
  Q_PROPERTY(AppListModel* adopted READ adopted CONSTANT)
  Q_PROPERTY(AppListModel* updatesReady READ updatesReady CONSTANT)
  Q_PROPERTY(AppListModel* updatesAvailable READ updatesAvailable CONSTANT)

 public:
  explicit ListModels(const PelloModel& model, QObject* parent = nullptr);

  AppListModel* discover() { return &discover_; }
  AppListModel* discoverGrid() { return &discoverGrid_; }
  AppListModel* comingSoon() { return &comingSoon_; }
  AppListModel* featured() { return &featured_; }
  AppListModel* library() { return &library_; }
  AppListModel* adopted() { return &adopted_; }
  AppListModel* updatesReady() { return &updatesReady_; }
  AppListModel* updatesAvailable() { return &updatesAvailable_; }

  // After a refresh: every list.
  void syncAll();
  // After a new search text, category or library filter: the list it narrows.
  void syncDiscover();
  void syncGrid();
  void syncLibrary();
  // A download of this product made progress: its rows show the model's live numbers.
  void showProgress(const std::string& productId);

 private:
  const PelloModel& model_;
  AppListModel discover_;
  AppListModel discoverGrid_;
  AppListModel comingSoon_;
  AppListModel featured_;
  AppListModel library_;
  AppListModel adopted_;
  AppListModel updatesReady_;
  AppListModel updatesAvailable_;
};
