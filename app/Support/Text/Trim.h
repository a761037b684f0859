#pragma once
// The application's one trim: spaces (every Unicode space separator, Zs) and tabs at both
// ends. Line breaks stay, so a colour text or a search text that ends in one keeps it.

#include <QString>
#include <string_view>

// UTF-8 in, a view into the same text out.
std::string_view trimSpacesAndTabs(std::string_view utf8);
QString trimSpacesAndTabs(const QString& text);

// U+0009 or a character of the Unicode category Zs.
bool isSpaceOrTab(char32_t c);
