#pragma once
// Sizes, percentages, counts, dates and relative times as short texts in the locale of the texts in use
// (L10n::formattingLocale).

#include <QString>
#include <cstdint>

namespace Formatting {

// Decimal units (powers of 1000), short unit names, no exact byte count; no fraction
// digits below a megabyte, one for megabytes, two from gigabytes; zero spelled out.
QString bytes(std::uint64_t count);

// A whole percentage, rounded half to even: 0.256 gives "26%" in English.
QString percent(double fraction);

// A whole number as the count in a sentence: "1,234" in English, "1.234" in German.
QString count(std::int64_t value);

// `then` relative to `now` (both in seconds since 1970) in words, in the long style with
// named forms: "yesterday", "3 hours ago", "in 2 days". The unit is the largest calendar
// unit in which the two times differ.
QString relative(std::int64_t then, std::int64_t now);

// The day of `seconds` since 1970 in the locale's long date style, without the time or the
// weekday: "December 16, 2026" in US English.
QString longDate(std::int64_t seconds);

}  // namespace Formatting
