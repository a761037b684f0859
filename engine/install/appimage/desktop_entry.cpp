#include "appimage/desktop_entry.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "zembrot/text.h"

namespace pello::install {
namespace {

// ASCII white space, which the desktop's reader passes over at a line's start and around
// the "=".
bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The value of `key` in the "[Desktop Entry]" group as the file holds it, string escapes
// and all: the last one when the key is given twice, as the desktop's own reader takes it.
// Lines may end in CR LF, as an editor of another system saves them, be indented, have
// blanks after a group's "]" or tabs around the "="; the desktop reads such an entry as it
// reads any other.
std::optional<std::string_view> entry_value(std::string_view entry, std::string_view key) {
  std::optional<std::string_view> found;
  bool in_group = false;
  while (!entry.empty()) {
    std::size_t end = entry.find('\n');
    std::string_view line = entry.substr(0, end);
    entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    if (line.starts_with('[')) {
      while (line.ends_with(' ') || line.ends_with('\t')) line.remove_suffix(1);
      in_group = line == "[Desktop Entry]";
      continue;
    }
    std::size_t equals = line.find('=');
    if (!in_group || equals == std::string_view::npos) continue;
    // Blanks around the "=" are no part of the key or the value.
    std::string_view name = line.substr(0, equals), value = line.substr(equals + 1);
    while (!name.empty() && is_blank(name.back())) name.remove_suffix(1);
    while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
    if (name == key) found = value;
  }
  return found;
}

// A string value with its escapes undone; none for an escape the format doesn't have.
std::optional<std::string> unescaped(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    if (++i == value.size()) return std::nullopt;
    switch (value[i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

// An Exec value's arguments, their quoting undone and "%%" read as "%" (the order in which
// exec_value did the opposite); none when a quote isn't closed.
std::optional<std::vector<std::string>> exec_arguments(std::string_view exec) {
  std::vector<std::string> out;
  std::string argument;
  bool started = false, quoted = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\").find(exec[i + 1]) != std::string_view::npos)
        argument += exec[++i];
      else if (c == '"')
        quoted = false;
      else
        argument += c;
    } else if (c == ' ') {
      if (started) out.push_back(std::exchange(argument, {}));
      started = false;
    } else {
      started = true;
      if (c == '"') quoted = true;
      else argument += c;
    }
  }
  if (quoted) return std::nullopt;
  if (started) out.push_back(std::move(argument));
  for (std::string& each : out)
    for (std::size_t at = each.find("%%"); at != std::string::npos; at = each.find("%%", at + 1)) each.erase(at, 1);
  return out;
}

}  // namespace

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

bool entry_starts(std::string_view entry, const std::filesystem::path& program) {
  std::optional<std::string_view> exec = entry_value(entry, "Exec");
  std::optional<std::string> text = exec ? unescaped(*exec) : std::nullopt;
  std::optional<std::vector<std::string>> arguments = text ? exec_arguments(*text) : std::nullopt;
  if (!arguments) return false;
  // The program as exec_value names it, once read back.
  const std::string ours = desktop_entry(zembrot::lossy_path(program));
  return std::find(arguments->begin(), arguments->end(), ours) != arguments->end();
}

}  // namespace pello::install
