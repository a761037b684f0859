/*
 * Translates between the installer and the text formats around it: it quotes strings for
 * PowerShell, parses the JSON that Get-AppxPackage prints, chooses among the packages found, and
 * takes a package's identity from its AppxManifest.xml. Query output goes through
 * read_appx_packages to best_package, while manifest bytes go through xml_attribute, a plain text
 * search rather than an XML parser. Both inputs must be valid UTF-8, and what can't be read comes
 * back as none without a reason. The functions share no state.
 */
#include "windows/msix_queries.h"

#include <unicode/utf8.h>

#include <compare>
#include <cstdint>
#include <utility>

#include "version/version.h"
#include "zembrot/atomic_file.h"
#include "zembrot/json_reader.h"
#include "zembrot/text.h"

namespace pello::install {
namespace {

using zembrot::json::Read;
using zembrot::json::Reader;

// The character starting at `i` (moved past it); -1 for an ill-formed sequence.
std::int32_t next_character(std::string_view text, std::size_t& i) {
  std::int32_t c = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  auto at = static_cast<std::int32_t>(i);
  // U8_NEXT moves on by at least one byte even at an ill-formed sequence, so loops built on this
  // function come to an end. It doesn't test the start, so `i` must lie inside the text.
  U8_NEXT(text.data(), at, length, c);
  i = static_cast<std::size_t>(at);
  return c;
}

// Takes `i` by value, so looking at a character doesn't move the caller's position.
bool white_space_at(std::string_view text, std::size_t i) {
  std::int32_t c = next_character(text, i);
  return c >= 0 && zembrot::is_white_space(static_cast<char32_t>(c));
}

// The last white-space-separated word of the text (which is the same as trimming it
// first).
std::string_view last_word(std::string_view text) {
  std::size_t begin = 0, end = 0;
  bool in_word = false;
  // Each word start overwrites `begin`, and `end` follows the last character that isn't white
  // space: "a Name " gives "Name". Ill-formed bytes count as part of a word. Text without a word
  // gives an empty view.
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    std::int32_t c = next_character(text, i);
    if (c >= 0 && zembrot::is_white_space(static_cast<char32_t>(c))) {
      in_word = false;
    } else {
      if (!in_word) begin = start;
      in_word = true;
      end = i;
    }
  }
  return text.substr(begin, end - begin);
}

// One pass from left to right; inserted text isn't searched again. `from` must not be empty, or
// the search would never advance.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string result;
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(from, at)) != std::string::npos;
       at = found + from.size()) {
    result.append(text, at, found - at);
    result.append(to);
  }
  result.append(text, at, std::string::npos);
  text = std::move(result);
}

std::string decode_entities(std::string_view value) {
  std::string text(value);
  replace_all(text, "&quot;", "\"");
  replace_all(text, "&apos;", "'");
  replace_all(text, "&lt;", "<");
  replace_all(text, "&gt;", ">");
  // Has to come last: "&amp;lt;" stands for the text "&lt;", but with "&amp;" decoded first it
  // would go on to become "<".
  replace_all(text, "&amp;", "&");
  return text;
}

Read<AppxPackage> read_package(Reader& r) {
  AppxPackage package;
  bool has_name = false, has_version = false;
  auto text = [&r](std::string& into) -> Read<bool> {
    auto value = r.string();
    if (!value) return std::unexpected(value.error());
    into = std::move(*value);
    return true;
  };
  // Every key counts as handled, unknown ones too: a key printed twice makes the record
  // unreadable whatever it is.
  auto read = r.object("struct AppxPackage", [&](std::string_view key) -> Read<bool> {
    if (key == "Name") {
      has_name = true;
      return text(package.name);
    }
    if (key == "Version") {
      has_version = true;
      return text(package.version);
    }
    if (key == "Publisher") return text(package.publisher);
    if (key == "PackageFamilyName") return text(package.packageFamilyName);
    if (key == "InstallLocation") {
      // Null is accepted here and means no location; for the other text fields it isn't handled
      // separately.
      if (r.null()) {
        package.installLocation.reset();
        return true;
      }
      std::string location;
      auto read_location = text(location);
      if (read_location) package.installLocation = std::move(location);
      return read_location;
    }
    if (key == "SignatureKind") {
      // Kept as a JSON value, because it may be a word or a number; detect interprets it.
      auto value = r.value();
      if (!value) return std::unexpected(value.error());
      if (value->is_null())
        package.signatureKind.reset();
      else
        package.signatureKind = std::move(*value);
      return true;
    }
    if (auto skipped = r.skip(); !skipped) return std::unexpected(skipped.error());
    return true;
  });
  if (!read) return std::unexpected(read.error());
  // Name and Version are required, while the other fields keep their defaults when the record
  // lacks them.
  if (!has_name) return std::unexpected(r.missing_field("Name"));
  if (!has_version) return std::unexpected(r.missing_field("Version"));
  return package;
}

Read<std::vector<AppxPackage>> read_package_list(Reader& r) {
  std::vector<AppxPackage> packages;
  // One unreadable record makes the whole list unreadable; the records before it aren't returned.
  auto read = r.array("a sequence", [&]() -> Read<void> {
    auto package = read_package(r);
    if (!package) return std::unexpected(package.error());
    packages.push_back(std::move(*package));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return packages;
}

}  // namespace

// Makes a PowerShell single-quoted literal, in which nothing is expanded and a quote is written
// twice: O'Neil becomes 'O''Neil'. PowerShell also accepts the curly quotes U+2018 to U+201B as
// single quotes, so an undoubled one would end the literal early and the rest would run as script.
std::string quoted(std::string_view text) {
  std::string result = "'";
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\'') {
      result += "''";
      ++i;
      continue;
    }
    // U+2018 to U+201B: E2 80 98 to E2 80 9B.
    if (text.size() - i >= 3 && static_cast<unsigned char>(text[i]) == 0xE2 &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
        static_cast<unsigned char>(text[i + 2]) <= 0x9B) {
      result.append(text.substr(i, 3));
      result.append(text.substr(i, 3));
      i += 3;
      continue;
    }
    result += text[i++];
  }
  result += '\'';
  return result;
}

std::optional<std::vector<AppxPackage>> read_appx_packages(std::string_view output) {
  if (!zembrot::is_valid_utf8(output)) return std::nullopt;
  const std::string text = zembrot::trim_white_space(output);
  // Nothing printed means that no package matched. The printed array "[]" would give an empty list
  // instead, from which best_package also picks none.
  if (text.empty()) return std::nullopt;
  // Several packages print as an array, one as a bare object.
  if (auto packages = zembrot::json::read_document(text, read_package_list)) return *packages;
  if (auto package = zembrot::json::read_document(text, read_package))
    return std::vector{std::move(*package)};
  return std::nullopt;
}

std::optional<AppxPackage> best_package(const std::vector<AppxPackage>& packages,
                                        const std::optional<std::string>& publisher) {
  const AppxPackage* best = nullptr;
  for (const AppxPackage& candidate : packages) {
    if (publisher && candidate.publisher != *publisher) continue;
    // Replaces the best unless it is strictly greater, so of two equal versions the later one in
    // the list wins. With a publisher given, packages of others never get this far.
    if (!best ||
        version::compare_versions(best->version, candidate.version) != std::weak_ordering::greater)
      best = &candidate;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string release_version(std::string_view version) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    std::size_t dot = version.find('.', at);
    parts.push_back(version.substr(at, dot == std::string_view::npos ? dot : dot - at));
    if (dot == std::string_view::npos) break;
    at = dot + 1;
  }
  if (parts.size() == 4 && parts[3] == "0")
    return std::string(version.substr(0, version.size() - 2));
  return std::string(version);
}

std::optional<std::string> xml_attribute(std::string_view xml, std::string_view element,
                                         std::string_view attribute) {
  const std::string needle = "<" + std::string(element);
  // The first occurrence of the needle that really opens the element: a longer name
  // such as "<IdentityRef" is passed over.
  std::size_t body_begin = 0;
  for (std::size_t from = 0;;) {
    std::size_t at = xml.find(needle, from);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t after = at + needle.size();
    // Also keeps the look at xml[after] below within the text.
    if (after >= xml.size()) return std::nullopt;
    if (xml[after] == '>' || xml[after] == '/' || white_space_at(xml, after)) {
      body_begin = after;
      break;
    }
    from = after;
  }
  std::size_t body_end = xml.find('>', body_begin);
  if (body_end == std::string_view::npos) return std::nullopt;
  const std::string_view body = xml.substr(body_begin, body_end - body_begin);

  for (std::size_t at = 0;;) {
    std::size_t equals = body.find("=\"", at);
    if (equals == std::string_view::npos) return std::nullopt;
    std::string_view name = last_word(body.substr(at, equals - at));
    std::size_t value_begin = equals + 2;
    std::size_t value_end = body.find('"', value_begin);
    if (value_end == std::string_view::npos) return std::nullopt;
    if (name == attribute) return decode_entities(body.substr(value_begin, value_end - value_begin));
    at = value_end + 1;
  }
}

std::optional<PackageManifest> PackageManifest::read(const std::filesystem::path& folder) {
  auto bytes = zembrot::read_file(folder / "AppxManifest.xml");
  if (!bytes || !zembrot::is_valid_utf8(*bytes)) return std::nullopt;
  auto name = xml_attribute(*bytes, "Identity", "Name");
  if (!name) return std::nullopt;
  auto version = xml_attribute(*bytes, "Identity", "Version");
  if (!version) return std::nullopt;
  // The executable may be missing: the manifest still serves to identify the package, and it is
  // launch that refuses it.
  return PackageManifest{std::move(*name), std::move(*version),
                         xml_attribute(*bytes, "Application", "Executable")};
}

}  // namespace pello::install
