/*
 * Forwards QML's text requests to L10n, and raises revision so that bindings which read it are
 * evaluated again.
 */
#include "L10nQml.h"

#include "L10n.h"

QString L10nQml::t(const QString& key) const { return L10n::string(key, L10n::english(key)); }

QString L10nQml::f(const QString& key, const QStringList& arguments) const {
  return L10n::format(key, L10n::english(key), arguments);
}

QString L10nQml::p(const QString& key, qint64 count) const {
  return L10n::counted(key, count);
}

void L10nQml::tableChanged() {
  ++revision_;
  Q_EMIT revisionChanged();
}
