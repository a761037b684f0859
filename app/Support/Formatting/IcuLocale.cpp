/*
 * Builds ICU locales from the names that QLocale and L10n give, with underscores in place of a
 * tag's hyphens.
 */
#include "IcuLocale.h"

#include <QLocale>
#include <QString>

#include "L10n.h"

icu::Locale currentIcuLocale() {
  QString name = QLocale().name();
  if (name == u"C") name = QStringLiteral("en_US");
  return icu::Locale(name.toUtf8().constData());
}

icu::Locale textsIcuLocale() {
  QString name = L10n::formattingLocale();
  name.replace(u'-', u'_');
  return icu::Locale(name.toUtf8().constData());
}
