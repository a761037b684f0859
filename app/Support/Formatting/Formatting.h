#pragma once
// Sizes and percentages as short texts for the current locale (read at each call).

#include <QString>
#include <cstdint>

namespace Formatting {

// Decimal units (powers of 1000), short unit names, no exact byte count; no fraction
// digits below a megabyte, one for megabytes, two from gigabytes; zero spelled out.
QString bytes(std::uint64_t count);

// A whole percentage, rounded half to even: 0.256 gives "26%" in English.
QString percent(double fraction);

}  // namespace Formatting
