#pragma once
// A list of apps for QML views, kept in step with a derived list by product id: rows are
// removed, moved, inserted or changed one by one, never reset, so a view keeps its
// delegates, scroll position and running animations across refreshes.

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QVariantList>

class AppListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  // The list as the central model gives it: app values with an "id" each.
  Q_PROPERTY(QVariantList apps READ apps WRITE setApps NOTIFY appsChanged)
  Q_PROPERTY(int count READ count NOTIFY appsChanged)

 public:
  explicit AppListModel(QObject* parent = nullptr);

  QVariantList apps() const;
  void setApps(const QVariantList& apps);
  int count() const { return static_cast<int>(rows_.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void appsChanged();

 private:
  QList<QVariantMap> rows_;
};
