/*
 * Ties enumeration cases to their names through constant tables. Writing indexes a table with the
 * case's number; reading gets a name's index from the JSON reader, or by a search for artifact
 * formats, and casts it back to the case. Both directions share the JSON tables, so a table out of
 * step with its enumeration would misname and misread alike.
 */
#include "catalog/enums.h"

#include <array>
#include <cstddef>

namespace pello::catalog {
namespace {

using zembrot::json::Read;
using zembrot::json::Reader;

// Indexed by the cases' numbers, in declaration order.
constexpr std::array<std::string_view, 3> kPlatforms{"macos", "windows", "linux"};
constexpr std::array<std::string_view, 3> kChannels{"stable", "beta", "alpha"};
constexpr std::array<std::string_view, 2> kSchemes{"ed25519", "minisign"};
// "unknown" must stay last: format_from_name leaves the last entry out of its search.
constexpr std::array<std::string_view, 11> kFormats{
    "app-zip", "app-tar-gz", "dmg", "pkg", "nsis", "msi", "msix", "appimage", "deb", "rpm", "unknown"};
constexpr std::array<std::string_view, 11> kFormatCases{
    "AppZip", "AppTarGz", "Dmg", "Pkg", "Nsis", "Msi", "Msix", "AppImage", "Deb", "Rpm", "Unknown"};

constexpr std::array<std::string_view, 5> kSourceCases{"Pello", "Direct", "Store",
                                                       "PackageManager", "Flatpak"};

template <class E, std::size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, E value) {
  // A negative number turns into a huge index here, so the one comparison below catches values off
  // either end of the table.
  auto i = static_cast<std::size_t>(value);
  return i < N ? names[i] : std::string_view("unknown");
}

template <class E>
Read<E> as_enum(Read<std::size_t>&& index) {
  // The cast has no range check of its own; it relies on the index coming from a list in the
  // enumeration's order.
  if (!index) return std::unexpected(index.error());
  return static_cast<E>(*index);
}

}  // namespace

std::string_view json_name(Platform platform) { return name_of(kPlatforms, platform); }
std::string_view json_name(Channel channel) { return name_of(kChannels, channel); }
std::string_view json_name(SignatureScheme scheme) { return name_of(kSchemes, scheme); }
std::string_view json_name(ArtifactFormat format) { return name_of(kFormats, format); }
std::string_view upper_camel_name(ArtifactFormat format) {
  auto i = static_cast<std::size_t>(format);
  return i < kFormatCases.size() ? kFormatCases[i] : std::string_view("Unknown");
}

std::string_view upper_camel_name(InstallSource source) {
  auto i = static_cast<std::size_t>(source);
  return i < kSourceCases.size() ? kSourceCases[i] : std::string_view("Unknown");
}

Read<Platform> read_platform(Reader& r) {
  // The names are listed one by one, so a case added to the table is not read until it is added
  // here too.
  return as_enum<Platform>(r.variant({kPlatforms[0], kPlatforms[1], kPlatforms[2]}));
}

Read<Channel> read_channel(Reader& r) {
  return as_enum<Channel>(r.variant({kChannels[0], kChannels[1], kChannels[2]}));
}

Read<SignatureScheme> read_scheme(Reader& r) {
  return as_enum<SignatureScheme>(r.variant({kSchemes[0], kSchemes[1]}));
}

// The match is exact: "dmg" is found at index 2 and gives case 2, while "DMG" gives unknown.
ArtifactFormat format_from_name(std::string_view name) {
  // "unknown" itself is not in the readable table, but it reads as unknown all the same.
  for (std::size_t i = 0; i + 1 < kFormats.size(); ++i)
    if (kFormats[i] == name) return static_cast<ArtifactFormat>(i);
  return ArtifactFormat::unknown;
}

Read<ArtifactFormat> read_format(Reader& r) {
  auto name = r.string();
  // Only a failed string read is an error here; the lookup after it can't fail.
  if (!name) return std::unexpected(name.error());
  return format_from_name(*name);
}

}  // namespace pello::catalog
