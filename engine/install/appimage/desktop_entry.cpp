#include "appimage/desktop_entry.h"

#include "zembrot/text.h"

namespace pello::install {

std::string desktop_entry(std::string_view value) {
  // Line breaks would end the entry's line; the other control characters have no place
  // in an entry either.
  return zembrot::without_controls(value);
}

std::string entry_string(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == ' ' && i == 0) out += "\\s";
    else out += c;
  }
  return out;
}

std::string exec_value(const std::filesystem::path& program) {
  // The order matters: readers undo the string escapes first, then the quoting, then
  // expand field codes.
  std::string quoted = "\"";
  for (char c : desktop_entry(zembrot::lossy_path(program))) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += "\" %U";
  return entry_string(quoted);
}

std::string desktop_entry_text(const Expected& expected, const std::filesystem::path& target) {
  auto value = [](std::string_view text) { return entry_string(desktop_entry(text)); };
  std::string text = "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=" + value(expected.name) + "\n";
  text += "Exec=" + exec_value(target) + "\n";
  text += "TryExec=" + value(zembrot::lossy_path(target)) + "\n";
  text += "Icon=" + value(expected.identifier) + "\n";
  text += "Terminal=false\n";
  text += "StartupWMClass=" + value(expected.identifier) + "\n";
  text += "X-AppImage-Version=" + value(expected.version) + "\n";
  text += "X-Zembrot-Managed=true\n";
  return text;
}

}  // namespace pello::install
