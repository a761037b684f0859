#pragma once
// ICU locales of the application.

#include <unicode/locid.h>

// The ICU locale of the current QLocale, read at each call; the C locale reads as en_US.
// For orderings that follow the user's own locale (sorting names).
icu::Locale currentIcuLocale();

// The locale of the texts in use (L10n::formattingLocale): numbers, dates, lists and
// relative times read in the language of the sentence around them.
icu::Locale textsIcuLocale();
