#include <ctime>

#include "zembrot/kit/zembrot_client.h"

namespace zembrot::kit {

namespace {

int indexOf(std::string_view word, std::initializer_list<std::string_view> names) {
  int i = 0;
  for (auto name : names) {
    if (name == word) return i;
    ++i;
  }
  return -1;
}

bool digits(std::string_view text, int& value) {
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

// "EEE, dd MMM yyyy HH:mm:ss GMT", read by hand: no locale, no time zone but GMT, and
// nothing of the obsolete forms ("Sunday, 06-Nov-94 …", "Sun Nov  6 …").
std::optional<Date> ZembrotClient::httpDate(std::string_view text) {
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT") {
    return std::nullopt;
  }
  if (indexOf(text.substr(0, 3), {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}) < 0)
    return std::nullopt;
  int month = indexOf(text.substr(8, 3), {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                          "Aug", "Sep", "Oct", "Nov", "Dec"});
  int day, year, hour, minute, second;
  if (month < 0 || !digits(text.substr(5, 2), day) || !digits(text.substr(12, 4), year) ||
      !digits(text.substr(17, 2), hour) || !digits(text.substr(20, 2), minute) ||
      !digits(text.substr(23, 2), second)) {
    return std::nullopt;
  }
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  std::time_t seconds = timegm(&fields);
  // timegm rolls 31 Feb over into March; a date that doesn't exist is no date.
  if (fields.tm_mday != day || fields.tm_mon != month || fields.tm_hour != hour ||
      fields.tm_min != minute || fields.tm_sec != second) {
    return std::nullopt;
  }
  return Date(Seconds(static_cast<double>(seconds)));
}

}  // namespace zembrot::kit
