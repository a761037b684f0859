#pragma once
// A list for QML views kept in step with a derived list by id: rows are removed, moved,
// inserted or changed one by one, never reset, so a view keeps its delegates, scroll
// position and running animations across refreshes. A change tells the view only the roles
// whose values changed, so a download's progress touches that row's progress, action and
// state line and nothing else.
//
// The central model keeps its lists here (`sync`, `update`); QML may also hand one plain
// arrays of app values (`apps`). Each key of a row is a role; "app" gives the whole row.

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QVariantList>
#include <QVariantMap>

class AppListModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  // The list as QML gives it: app values with an "id" each.
  Q_PROPERTY(QVariantList apps READ apps WRITE setApps NOTIFY appsChanged)
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  // Rows with the keys of an app value (AppValues.h).
  explicit AppListModel(QObject* parent = nullptr);
  // Rows with these keys; each row still needs an "id".
  AppListModel(QList<QByteArray> keys, QObject* parent);

  QVariantList apps() const;
  void setApps(const QVariantList& apps);
  int count() const { return static_cast<int>(rows_.size()); }
  // The row of an id, -1 when the list has none; the id of a row, empty past the ends.
  Q_INVOKABLE int indexOfId(const QString& id) const;
  Q_INVOKABLE QString idAt(int row) const;

  // Brings the rows in line with `rows`, in that order, by id. A repeated id counts once.
  void sync(QList<QVariantMap> rows);
  // Replaces the row with this id; false when there is none.
  bool update(const QString& id, QVariantMap row);
  bool contains(const QString& id) const { return indexOf(id) >= 0; }
  // The row with this id; empty when there is none.
  QVariantMap row(const QString& id) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void appsChanged();
  void countChanged();

 private:
  int indexOf(const QString& id) const;
  // Replaces the row at `row` and tells the view which roles changed; false when none did.
  bool replace(int row, QVariantMap value);

  QList<QByteArray> keys_;
  QList<QVariantMap> rows_;
};
