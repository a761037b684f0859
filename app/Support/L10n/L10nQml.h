#pragma once
// L10n for QML: L10n.t(key), L10n.f(key, [texts]) and L10n.p(key, count), each with the
// key file's English default. `revision` changes when the table is swapped (tests only:
// the table is otherwise chosen once per process).

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

class L10nQml : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(L10n)
  QML_SINGLETON
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

 public:
  using QObject::QObject;

  Q_INVOKABLE QString t(const QString& key) const;
  Q_INVOKABLE QString f(const QString& key, const QStringList& arguments) const;
  Q_INVOKABLE QString p(const QString& key, qint64 count) const;

  int revision() const { return revision_; }
  Q_INVOKABLE void tableChanged();

 Q_SIGNALS:
  void revisionChanged();

 private:
  int revision_ = 0;
};
