#pragma once

#include <string_view>

namespace zembrot::local_server::http {

// Visible ASCII and tabs only: what a header value or a media type may hold here.
inline bool printable_or_tab(std::string_view text) {
  for (unsigned char c : text)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
  return true;
}

}  // namespace zembrot::local_server::http
