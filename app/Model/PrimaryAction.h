#pragma once
// What an app's primary control offers now. Two values are equal when their cases are;
// two progress values only when both fractions are absent or both present and equal, so
// every new fraction is a change. Reaches QML as a value with `kind` (the case's name),
// `hasFraction` and `fraction`.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

struct PrimaryAction {
  Q_GADGET
  QML_VALUE_TYPE(primaryAction)
  Q_PROPERTY(QString kind READ kindName CONSTANT)
  Q_PROPERTY(bool hasFraction READ hasFraction CONSTANT)
  Q_PROPERTY(double fraction READ fractionOrZero CONSTANT)

 public:
  // In this order.
  enum class Kind { progress, get, open, update, restartToUpdate, getFromWebsite, comingSoon, unavailable };
  Q_ENUM(Kind)

  Kind kind = Kind::get;
  // Only for progress: the share done, 0 to 1; none while the amount is unknown.
  std::optional<double> fraction;

  static PrimaryAction progress(std::optional<double> fraction) { return {Kind::progress, fraction}; }
  static PrimaryAction of(Kind kind) { return {kind, std::nullopt}; }
  // The case of a name ("get", "restartToUpdate", …); none for any other text.
  static std::optional<Kind> kindFromName(QStringView name);

  QString kindName() const;
  bool hasFraction() const { return fraction.has_value(); }
  double fractionOrZero() const { return fraction.value_or(0); }

  friend bool operator==(const PrimaryAction& a, const PrimaryAction& b) {
    if (a.kind != b.kind) return false;
    return a.kind != Kind::progress || a.fraction == b.fraction;
  }
};
