/*
 * Turns a Kind into its case name and back through Qt's meta-object, so both directions follow the
 * enum without a separate table.
 */
#include "PrimaryAction.h"

#include <QMetaEnum>

QString PrimaryAction::kindName() const {
  return QString::fromLatin1(QMetaEnum::fromType<Kind>().valueToKey(static_cast<int>(kind)));
}

std::optional<PrimaryAction::Kind> PrimaryAction::kindFromName(QStringView name) {
  bool ok = false;
  int value = QMetaEnum::fromType<Kind>().keyToValue(name.toLatin1().constData(), &ok);
  // Without this check, the -1 for an unknown name would be cast to a Kind.
  if (!ok) return std::nullopt;
  return static_cast<Kind>(value);
}
