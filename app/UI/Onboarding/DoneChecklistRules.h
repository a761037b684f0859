#pragma once
// The done step's summary of what the first run set up: the rule that makes its rows from
// the flow and the snapshot, and the list QML shows them from, which keeps every row that
// stays the same (a row is the whole item: a row that changes is a new row in its place).

#include <pello/engine.h>

#include <QAbstractListModel>
#include <QHash>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <vector>

class Onboarding;

struct DoneChecklistItem {
  Q_GADGET
  Q_PROPERTY(QString symbol MEMBER symbol)
  Q_PROPERTY(QString text MEMBER text)
  Q_PROPERTY(bool on MEMBER on)

 public:
  QString symbol;
  QString text;
  // In effect: drawn highlighted with a check, else muted with a dash.
  bool on = false;

  friend bool operator==(const DoneChecklistItem&, const DoneChecklistItem&) = default;
};

size_t qHash(const DoneChecklistItem& item, size_t seed = 0) noexcept;

// Where it runs from (only from Applications), where it lives, the login item,
// notifications and the account (where the build can sign in, or someone is signed in),
// in that order; the host is read through the flow.
std::vector<DoneChecklistItem> checklist(const Onboarding& flow, const pello::Snapshot& snapshot);

class DoneChecklistModel : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The first-run screen keeps the checklist")
  // The rows' texts, one a line: what assistive technology reads of the card.
  Q_PROPERTY(QString summary READ summary NOTIFY summaryChanged)

 public:
  enum Role { symbolRole = Qt::UserRole + 1, textRole, onRole };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  const std::vector<DoneChecklistItem>& items() const { return items_; }
  QString summary() const;
  // Removes and inserts only the rows that differ; equal rows keep their delegates.
  void setItems(std::vector<DoneChecklistItem> items);

 Q_SIGNALS:
  void summaryChanged();

 private:
  std::vector<DoneChecklistItem> items_;
};
