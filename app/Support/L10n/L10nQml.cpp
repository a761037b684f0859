#include "L10nQml.h"

#include "Formatting.h"
#include "L10n.h"

QString L10nQml::t(const QString& key) const { return L10n::string(key, L10n::english(key)); }

QString L10nQml::f(const QString& key, const QStringList& arguments) const {
  return L10n::format(key, L10n::english(key), arguments);
}

QString L10nQml::p(const QString& key, qint64 count) const {
  return L10n::plural(key, count, {Formatting::count(count)}, L10n::englishForms(key));
}

void L10nQml::tableChanged() {
  ++revision_;
  Q_EMIT revisionChanged();
}
