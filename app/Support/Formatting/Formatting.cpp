#include "Formatting.h"

#include "IcuLocale.h"

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <unicode/measunit.h>
#include <unicode/numberformatter.h>
#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/rbnf.h>
#include <unicode/reldatefmt.h>

namespace Formatting {
namespace {

using namespace icu::number;

QString toQString(const icu::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

struct Unit {
  icu::MeasureUnit unit;
  int fractionDigits;
};

// The platform counts in whole bytes and kilobytes, one decimal of a megabyte and two
// from a gigabyte on.
std::array<Unit, 6> units() {
  return {{{icu::MeasureUnit::getByte(), 0},
           {icu::MeasureUnit::getKilobyte(), 0},
           {icu::MeasureUnit::getMegabyte(), 1},
           {icu::MeasureUnit::getGigabyte(), 2},
           {icu::MeasureUnit::getTerabyte(), 2},
           {icu::MeasureUnit::getPetabyte(), 2}}};
}

QString zeroBytes(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  // Full unit names, so the word agrees with the spelled number ("zero bytes").
  icu::UnicodeString withUnit = NumberFormatter::withLocale(locale)
                                    .unit(icu::MeasureUnit::getByte())
                                    .unitWidth(UNUM_UNIT_WIDTH_FULL_NAME)
                                    .formatInt(0, status)
                                    .toString(status);
  icu::UnicodeString digit = NumberFormatter::withLocale(locale).formatInt(0, status).toString(status);
  icu::RuleBasedNumberFormat spellout(icu::URBNF_SPELLOUT, locale, status);
  icu::UnicodeString word;
  spellout.format(static_cast<int32_t>(0), word);
  if (U_FAILURE(status) || word.isEmpty()) return toQString(withUnit);
  withUnit.findAndReplace(digit, word);
  return toQString(withUnit);
}

}  // namespace

QString bytes(std::uint64_t count) {
  constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  auto value = static_cast<std::int64_t>(count < largest ? count : largest);
  icu::Locale locale = textsIcuLocale();
  if (value == 0) return zeroBytes(locale);

  auto all = units();
  double scaled = static_cast<double>(value);
  std::size_t index = 0;
  // Move up while the rounded figure would read 1000 or more of the current unit.
  while (index + 1 < all.size()) {
    double step = std::pow(10.0, all[index].fractionDigits);
    if (std::nearbyint(scaled * step) / step < 1000.0) break;
    scaled /= 1000.0;
    ++index;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = NumberFormatter::withLocale(locale)
                                .unit(all[index].unit)
                                // ICU's short name of a byte is "byte" for any count;
                                // the full name agrees with the number.
                                .unitWidth(index == 0 ? UNUM_UNIT_WIDTH_FULL_NAME
                                                      : UNUM_UNIT_WIDTH_SHORT)
                                .precision(Precision::fixedFraction(all[index].fractionDigits))
                                .formatDouble(scaled, status)
                                .toString(status);
  return U_SUCCESS(status) ? toQString(text) : QString::number(value);
}

QString percent(double fraction) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text = NumberFormatter::withLocale(textsIcuLocale())
                                .unit(icu::MeasureUnit::getPercent())
                                .scale(Scale::powerOfTen(2))
                                .precision(Precision::integer())
                                .roundingMode(UNUM_ROUND_HALFEVEN)
                                .formatDouble(fraction, status)
                                .toString(status);
  return U_SUCCESS(status) ? toQString(text) : QString();
}

QString relative(std::int64_t then, std::int64_t now) {
  const icu::Locale locale = textsIcuLocale();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
  icu::RelativeDateTimeFormatter formatter(locale, nullptr, UDAT_STYLE_LONG,
                                           UDISPCTX_CAPITALIZATION_NONE, status);
  if (U_FAILURE(status)) return {};
  // Walk from `now` towards `then`, largest unit first; the first unit that moves is the
  // phrase's unit. fieldDifference counts from the calendar's time to the target.
  const UDate target = static_cast<UDate>(then) * 1000.0;
  calendar->setTime(static_cast<UDate>(now) * 1000.0, status);
  struct Step {
    UCalendarDateFields field;
    URelativeDateTimeUnit unit;
  };
  const Step steps[] = {{UCAL_YEAR, UDAT_REL_UNIT_YEAR},     {UCAL_MONTH, UDAT_REL_UNIT_MONTH},
                        {UCAL_WEEK_OF_YEAR, UDAT_REL_UNIT_WEEK}, {UCAL_DATE, UDAT_REL_UNIT_DAY},
                        {UCAL_HOUR, UDAT_REL_UNIT_HOUR},     {UCAL_MINUTE, UDAT_REL_UNIT_MINUTE},
                        {UCAL_SECOND, UDAT_REL_UNIT_SECOND}};
  double offset = 0;
  URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
  for (const Step& step : steps) {
    int32_t difference = calendar->fieldDifference(target, step.field, status);
    if (U_FAILURE(status)) return {};
    if (difference != 0) {
      offset = difference;
      unit = step.unit;
      break;
    }
  }
  icu::UnicodeString text;
  formatter.format(offset, unit, text, status);
  if (U_FAILURE(status)) return {};
  return toQString(text);
}

QString count(std::int64_t value) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text =
      NumberFormatter::withLocale(textsIcuLocale()).formatInt(value, status).toString(status);
  return U_SUCCESS(status) ? toQString(text) : QString::number(value);
}

QString longDate(std::int64_t seconds) {
  // The date sits in a sentence of the texts in use ("Version 2.0 · …"): it is written in
  // their language, not in the language of the user's locale.
  std::unique_ptr<icu::DateFormat> format(
      icu::DateFormat::createDateInstance(icu::DateFormat::kLong, textsIcuLocale()));
  if (!format) return {};
  icu::UnicodeString text;
  format->format(static_cast<UDate>(seconds) * 1000.0, text);
  return toQString(text);
}

}  // namespace Formatting
