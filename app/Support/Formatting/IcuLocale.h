#pragma once
// The ICU locale of the current QLocale, read at each call; the C locale reads as en_US.

#include <unicode/locid.h>

icu::Locale currentIcuLocale();
