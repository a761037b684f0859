#include "AppListModel.h"

#include <QSet>

namespace {

// The keys of an app value, one role each; "app" gives the whole value.
const QList<QByteArray>& keys() {
  static const QList<QByteArray> names{"id",        "name",          "tagline",
                                       "category",  "accent",        "website",
                                       "listed",    "iconUrl",       "installed",
                                       "installedVersion", "latestVersion", "screenshotCount"};
  return names;
}

constexpr int firstRole = Qt::UserRole + 1;

QString idOf(const QVariantMap& app) { return app.value("id").toString(); }

}  // namespace

AppListModel::AppListModel(QObject* parent) : QAbstractListModel(parent) {}

QVariantList AppListModel::apps() const {
  QVariantList list;
  for (const auto& row : rows_) list.push_back(row);
  return list;
}

void AppListModel::setApps(const QVariantList& apps) {
  QList<QVariantMap> next;
  QSet<QString> wanted;
  for (const auto& value : apps) {
    auto app = value.toMap();
    // A repeated id would make the diff ambiguous; the first one stands.
    if (wanted.contains(idOf(app))) continue;
    wanted.insert(idOf(app));
    next.push_back(std::move(app));
  }
  bool changed = false;

  // Rows whose app left the list go first, from the back so the indices stay valid.
  for (int row = static_cast<int>(rows_.size()) - 1; row >= 0; --row) {
    if (wanted.contains(idOf(rows_[row]))) continue;
    beginRemoveRows({}, row, row);
    rows_.removeAt(row);
    endRemoveRows();
    changed = true;
  }

  // Then each position is settled in order: kept, moved up from further down, or inserted.
  for (int row = 0; row < next.size(); ++row) {
    const QString id = idOf(next[row]);
    int found = -1;
    for (int later = row; later < rows_.size(); ++later)
      if (idOf(rows_[later]) == id) {
        found = later;
        break;
      }
    if (found < 0) {
      beginInsertRows({}, row, row);
      rows_.insert(row, next[row]);
      endInsertRows();
      changed = true;
      continue;
    }
    if (found != row) {
      beginMoveRows({}, found, found, {}, row);
      rows_.move(found, row);
      endMoveRows();
      changed = true;
    }
    if (rows_[row] != next[row]) {
      rows_[row] = next[row];
      Q_EMIT dataChanged(index(row), index(row));
      changed = true;
    }
  }
  if (changed) Q_EMIT appsChanged();
}

int AppListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AppListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const auto& row = rows_[index.row()];
  if (role == Qt::DisplayRole) return row.value("name");
  if (role == firstRole + keys().size()) return row;
  const int key = role - firstRole;
  if (key < 0 || key >= keys().size()) return {};
  return row.value(QString::fromLatin1(keys()[key]));
}

QHash<int, QByteArray> AppListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < keys().size(); ++i) names.insert(firstRole + i, keys()[i]);
  names.insert(firstRole + static_cast<int>(keys().size()), "app");
  return names;
}
