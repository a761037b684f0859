/*
 * Keeps a list of rows, each a map with an "id", and brings it to a wanted list through single
 * removals, moves, insertions and changes. Both ways in, the whole list and one row by id, end in
 * the same replace step, which works out the roles to announce. The order of the keys fixes the
 * role numbers, so announcing, reading and naming roles all count from the same first role.
 */
#include "AppListModel.h"

#include <QSet>

#include "AppValues.h"

namespace {

// Key number i has the role firstRole + i, and the whole row takes the number after the last key:
// with three keys, "app" is firstRole + 3.
constexpr int firstRole = Qt::UserRole + 1;

QString idOf(const QVariantMap& row) { return row.value(QStringLiteral("id")).toString(); }

}  // namespace

AppListModel::AppListModel(QObject* parent) : AppListModel(appValueKeys(), parent) {}

AppListModel::AppListModel(QList<QByteArray> keys, QObject* parent)
    : QAbstractListModel(parent), keys_(std::move(keys)) {}

QVariantList AppListModel::apps() const {
  QVariantList list;
  list.reserve(rows_.size());
  for (const auto& row : rows_) list.push_back(row);
  return list;
}

void AppListModel::setApps(const QVariantList& apps) {
  QList<QVariantMap> rows;
  rows.reserve(apps.size());
  // A value that isn't a map becomes an empty row with an empty id, so several of them collapse
  // into one in `sync`.
  for (const auto& value : apps) rows.push_back(value.toMap());
  sync(std::move(rows));
}

// Rows A B C with C A D wanted: B is removed, C moves from 1 to 0, A already stands at 1, and D is
// inserted at 2.
void AppListModel::sync(QList<QVariantMap> wanted) {
  QList<QVariantMap> next;
  QSet<QString> ids;
  next.reserve(wanted.size());
  for (auto& row : wanted) {
    // A repeated id would make the diff ambiguous; the first one stands.
    if (ids.contains(idOf(row))) continue;
    ids.insert(idOf(row));
    next.push_back(std::move(row));
  }
  // Only the two end sizes are compared, so one removal and one insertion together leave
  // countChanged unsent.
  const qsizetype countBefore = rows_.size();
  bool changed = false;

  // Rows whose id left the list go first, from the back so the indices stay valid.
  for (int row = static_cast<int>(rows_.size()) - 1; row >= 0; --row) {
    if (ids.contains(idOf(rows_[row]))) continue;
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
      rows_.insert(row, std::move(next[row]));
      endInsertRows();
      changed = true;
      continue;
    }
    if (found != row) {
      // The search starts at `row`, so a move always goes towards the front, and the destination
      // needs none of the offset Qt asks for when a row moves down its own list.
      beginMoveRows({}, found, found, {}, row);
      rows_.move(found, row);
      endMoveRows();
      changed = true;
    }
    // Done after the move, so the change is announced at the row's final position.
    changed |= replace(row, std::move(next[row]));
  }
  if (changed) Q_EMIT appsChanged();
  if (rows_.size() != countBefore) Q_EMIT countChanged();
}

// The new row must carry the same id, as lookups read the id out of the row itself.
bool AppListModel::update(const QString& id, QVariantMap row) {
  const int at = indexOf(id);
  if (at < 0) return false;
  if (replace(at, std::move(row))) Q_EMIT appsChanged();
  return true;
}

QVariantMap AppListModel::row(const QString& id) const {
  const int at = indexOf(id);
  return at < 0 ? QVariantMap() : rows_[at];
}

bool AppListModel::replace(int row, QVariantMap value) {
  // A reference into the list, so the roles must be compared before the assignment below
  // overwrites the old row.
  const QVariantMap& before = rows_[row];
  if (before == value) return false;
  QList<int> roles;
  for (int key = 0; key < keys_.size(); ++key) {
    const QString name = QString::fromLatin1(keys_[key]);
    if (before.value(name) != value.value(name)) roles.push_back(firstRole + key);
  }
  roles.push_back(firstRole + static_cast<int>(keys_.size()));  // "app", the whole row
  rows_[row] = std::move(value);
  Q_EMIT dataChanged(index(row), index(row), roles);
  return true;
}

int AppListModel::indexOf(const QString& id) const {
  for (int row = 0; row < rows_.size(); ++row)
    if (idOf(rows_[row]) == id) return row;
  return -1;
}

int AppListModel::indexOfId(const QString& id) const { return indexOf(id); }

QString AppListModel::idAt(int row) const {
  return row >= 0 && row < rows_.size() ? idOf(rows_[row]) : QString();
}

int AppListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AppListModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
    return {};
  const auto& row = rows_[index.row()];
  if (role == Qt::DisplayRole) return row.value(QStringLiteral("name"));
  // Tested before the key range, which ends one short of this role.
  if (role == firstRole + keys_.size()) return row;
  const int key = role - firstRole;
  if (key < 0 || key >= keys_.size()) return {};
  return row.value(QString::fromLatin1(keys_[key]));
}

QHash<int, QByteArray> AppListModel::roleNames() const {
  QHash<int, QByteArray> names;
  for (int i = 0; i < keys_.size(); ++i) names.insert(firstRole + i, keys_[i]);
  names.insert(firstRole + static_cast<int>(keys_.size()), "app");
  return names;
}
