#pragma once
// Reading what Windows says about packages: PowerShell's single-quoted literals, the JSON
// the package query prints, Windows' four-part versions, and the three attributes read
// from a package's manifest. None of these keeps state.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pello::install {

// One package as the package query prints it.
struct AppxPackage {
  std::string name;                            // "Name"
  std::string version;                         // "Version": four dot-separated numbers
  std::optional<std::string> installLocation;  // "InstallLocation"; null reads as none
  std::string publisher;                       // "Publisher"; empty when absent
  std::string packageFamilyName;               // "PackageFamilyName"; empty when absent
  // "SignatureKind", printed as a number or a word; null reads as none.
  std::optional<nlohmann::json> signatureKind;
  bool operator==(const AppxPackage&) const = default;
};

// The text as a PowerShell single-quoted string literal. PowerShell ends such a literal
// at "'" and at the typographic single quotes U+2018 to U+201B alike, so each of those
// is doubled, as PowerShell's own escaping does: a name can never end the literal early.
std::string quoted(std::string_view text);

// The packages in the query's output: one JSON array of records, else one record. Outer
// Unicode white space is ignored; empty or unreadable output is none. A record with a
// key named twice, without "Name" or "Version", or with a member of the wrong kind is
// unreadable.
std::optional<std::vector<AppxPackage>> read_appx_packages(std::string_view output);

// Among the packages of `publisher` (all when none; compared byte for byte), the one
// with the greatest "Version" by the engine's version order; of equal versions the last
// printed wins.
std::optional<AppxPackage> best_package(const std::vector<AppxPackage>& packages,
                                        const std::optional<std::string>& publisher);

// The catalog form of a package version: "2.1.0.0" becomes "2.1.0"; a text that isn't
// exactly four parts ending in the part "0" stays as it is.
std::string release_version(std::string_view version);

// The value of `attribute` in the first element named `element` (a scanner, not an XML
// parser): only `name="value"` with a double quote and no space around "=" is read,
// the five named entities are decoded in one pass each ("&amp;" last), numeric
// references stay. An element with a namespace prefix isn't matched; when the first
// element lacks the attribute, the answer is none even if a later one has it.
std::optional<std::string> xml_attribute(std::string_view xml, std::string_view element,
                                         std::string_view attribute);

// What a package's "AppxManifest.xml" says of it.
struct PackageManifest {
  std::string name;                       // Identity's Name
  std::string version;                    // Identity's Version, as written
  std::optional<std::string> executable;  // Application's Executable

  // Reads "AppxManifest.xml" in `folder`: none when it is missing, unreadable, not UTF-8,
  // or its Identity has no readable Name or Version.
  static std::optional<PackageManifest> read(const std::filesystem::path& folder);
  bool operator==(const PackageManifest&) const = default;
};

}  // namespace pello::install
