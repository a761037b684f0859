/*
 * Finds and reads the JSON reports that apps leave in the "apps" folder, one file per product id.
 * A report is looked up by id: the id is checked, turned into a path, and the file is read, tested
 * as UTF-8, parsed and compared with the id asked for. Listing the folder takes ids from the file
 * names and sends each through that same lookup, so both ways in accept the same reports.
 */
#include "reading.h"
#include "zembrot/atomic_file.h"
#include "zembrot/handshake.h"
#include "zembrot/text.h"

namespace zembrot {
namespace {

namespace fs = std::filesystem;
using json::Read;
using json::Reader;
using pello_detail::require;
using pello_detail::take;
using pello_detail::take_nullable;
using pello_detail::unique_object;

// 3 to 40 bytes of [a-z0-9-], a letter first, no "-" last: safe as a file name and as
// part of a URL scheme on every platform.
bool valid_product_id(std::string_view id) {
  if (id.size() < 3 || id.size() > 40) return false;
  if (id.front() < 'a' || id.front() > 'z' || id.back() == '-') return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

Read<std::vector<std::string>> read_strings(Reader& r) {
  std::vector<std::string> out;
  auto read = r.array("a sequence", [&]() -> Read<void> {
    auto s = r.string();
    if (!s) return std::unexpected(s.error());
    out.push_back(std::move(*s));
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return out;
}

Read<AppReport> read_report(Reader& r) {
  AppReport report;
  bool schema = false, id = false, version = false, path = false, launched = false,
       updated = false;
  auto read = unique_object(r, "struct AppReport", [&](std::string_view key) -> Read<bool> {
    // The comma sets the flag first and then returns what take gives. The flags record that a key
    // was present, for the check after the object is read.
    if (key == "schema") return schema = true, take(r.u32(), report.schema);
    if (key == "productId") return id = true, take(r.string(), report.productId);
    if (key == "version") return version = true, take(r.string(), report.version);
    // Has no flag, so a report without a build is still accepted; the same goes for the other keys
    // that set none.
    if (key == "build") return take_nullable(r, [&] { return r.string(); }, report.build);
    if (key == "path") return path = true, take(r.string(), report.path);
    if (key == "pid") return take_nullable(r, [&] { return r.u32(); }, report.pid);
    if (key == "launchedAt") return launched = true, take(r.i64(), report.launchedAt);
    if (key == "healthyAt") return take_nullable(r, [&] { return r.i64(); }, report.healthyAt);
    if (key == "launchesSinceHealthy") return take(r.u32(), report.launchesSinceHealthy);
    if (key == "supports") return take(read_strings(r), report.supports);
    if (key == "updatedAt") return updated = true, take(r.i64(), report.updatedAt);
    // Tells unique_object that the key is not one of ours.
    return false;
  });
  if (!read) return std::unexpected(read.error());
  if (auto all = require(r, {{schema, "schema"},
                             {id, "productId"},
                             {version, "version"},
                             {path, "path"},
                             {launched, "launchedAt"},
                             {updated, "updatedAt"}});
      !all)
    return std::unexpected(all.error());
  return report;
}

}  // namespace

std::expected<fs::path, HandshakeError> report_path(const fs::path& dir,
                                                    std::string_view productId) {
  // Checked before the id becomes part of a path: "../x" fails on its first character, so it can't
  // lead out of the apps folder.
  if (!valid_product_id(productId))
    return std::unexpected(HandshakeError::invalid_product_id(std::string(productId)));
  return dir / "apps" / (std::string(productId) + ".json");
}

// Every failure gives the same nullopt, so a caller can't tell an absent report from a malformed
// or refused one.
std::optional<AppReport> read_app_report(const fs::path& dir, std::string_view productId) {
  auto path = report_path(dir, productId);
  if (!path) return std::nullopt;
  auto text = read_file(*path, kSmallFileLimit);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto report = json::read_document(*text, read_report);
  // A report of a later format, or one copied under another product's name, is not ours
  // to trust.
  if (!report || report->schema >= 2 || report->productId != productId) return std::nullopt;
  return std::move(*report);
}

std::map<std::string, AppReport> read_app_reports(const fs::path& dir) {
  std::map<std::string, AppReport> reports;
  std::error_code error;
  // A folder that can't be opened sets the error and gives an empty map; an error midway ends the
  // listing and keeps the reports gathered so far.
  fs::directory_iterator it(dir / "apps", error);
  // Writers' temporary files end in ".tmp" and are passed over by the suffix test.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string name = lossy_path(it->path().filename());
    constexpr std::string_view suffix = ".json";
    if (!name.ends_with(suffix)) continue;
    std::string id = name.substr(0, name.size() - suffix.size());
    // A file such as "Foo.json" is passed over here, since its id has a capital letter.
    if (auto report = read_app_report(dir, id)) reports.emplace(std::move(id), std::move(*report));
  }
  return reports;
}

}  // namespace zembrot
