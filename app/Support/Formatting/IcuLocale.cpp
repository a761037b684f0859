#include "IcuLocale.h"

#include <QLocale>
#include <QString>

icu::Locale currentIcuLocale() {
  QString name = QLocale().name();
  if (name == u"C") name = QStringLiteral("en_US");
  return icu::Locale(name.toUtf8().constData());
}
