/*
 * Holds the fixed look of the status chips as a plain table in code. It gives keys and role names,
 * not finished text or colours; `Scaffold::statusStyle` looks the text up and hands the rest to
 * QML.
 */
#include "StatusStyle.h"

StatusStyle statusStyle(StatusChip chip) {
  // Has no default case, so compilers that check enum switches can report a chip without a look.
  switch (chip) {
    case StatusChip::upToDate:
      return {QStringLiteral("chip.upToDate"), QStringLiteral("checkmark.circle.fill"), QStringLiteral("green"), false};
    case StatusChip::updateAvailable:
      return {QStringLiteral("chip.updateAvailable"), QStringLiteral("arrow.down.circle.fill"),
              QStringLiteral("accent"), true};
    case StatusChip::readyToInstall:
      return {QStringLiteral("chip.readyToInstall"), QStringLiteral("arrow.clockwise.circle.fill"),
              QStringLiteral("accent"), true};
    case StatusChip::updating:
      return {QStringLiteral("chip.updating"), QStringLiteral("arrow.triangle.2.circlepath"),
              QStringLiteral("accent"), true};
    case StatusChip::store:
      return {QStringLiteral("chip.store"), QStringLiteral("bag"), QStringLiteral("secondary"), false};
    case StatusChip::updatesItself:
      return {QStringLiteral("chip.updatesItself"), QStringLiteral("arrow.triangle.2.circlepath.circle"),
              QStringLiteral("secondary"), false};
  }
  // Reached only by a value outside the cases.
  return {};
}
