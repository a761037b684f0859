/*
 * Writes the two handshake records to disk as JSON. Each write_json overload builds an
 * ordered_json with the matching to_json, which keeps members in the order listed here. Both then
 * go through write_value, which makes the folder, dumps the text and leaves the replacement of the
 * file to atomic_write_unique.
 */
#include <time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "zembrot/atomic_file.h"
#include "zembrot/handshake.h"
#include "zembrot/text.h"

namespace zembrot {
namespace {

using nlohmann::ordered_json;

// An empty optional becomes an explicit null, so the member is still written; take_nullable reads
// it back as none.
template <class T>
ordered_json or_null(const std::optional<T>& value) {
  return value ? ordered_json(*value) : ordered_json(nullptr);
}

ordered_json to_json(const PelloState& state) {
  // Starts as an object because a default-made value would dump as null, not {}, when there are no
  // apps.
  ordered_json apps = ordered_json::object();
  for (const auto& [id, app] : state.apps) {
    apps[id] = ordered_json{{"path", app.path},
                            {"since", app.since},
                            {"channel", or_null(app.channel)},
                            {"automatic", app.automatic}};
  }
  // nlohmann makes an object of a braced list only when each element is a pair led by a string;
  // one entry of another shape would turn it into an array.
  return ordered_json{{"schema", state.schema},
                      {"pello",
                       {{"version", state.pello.version},
                        {"path", or_null(state.pello.path)},
                        {"leaseUntil", state.pello.leaseUntil},
                        {"updatedAt", state.pello.updatedAt}}},
                      {"apps", std::move(apps)}};
}

ordered_json to_json(const AppReport& report) {
  return ordered_json{{"schema", report.schema},
                      {"productId", report.productId},
                      {"version", report.version},
                      {"build", or_null(report.build)},
                      {"path", report.path},
                      {"pid", or_null(report.pid)},
                      {"launchedAt", report.launchedAt},
                      {"healthyAt", or_null(report.healthyAt)},
                      {"launchesSinceHealthy", report.launchesSinceHealthy},
                      {"supports", report.supports},
                      {"updatedAt", report.updatedAt}};
}

// ".<name>.<pid>-<nanoseconds>.tmp": unique among the processes and instants writing the
// same folder, and hidden from the readers of "*.json".
std::string temp_name(const std::string& file_name) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Only the fraction of the second goes in: pid 4321 writing a.json at 12.000000057 s gives
  // .a.json.4321-57.tmp. Times before 1970 count as 0.
  long nanoseconds = ts.tv_sec < 0 ? 0 : ts.tv_nsec;
  return "." + file_name + "." + std::to_string(::getpid()) + "-" + std::to_string(nanoseconds) +
         ".tmp";
}

std::expected<void, HandshakeError> write_value(const std::filesystem::path& path,
                                                const ordered_json& value) {
  // The root and the empty path have no folder to write in; a bare file name is written
  // in the working directory.
  if (path.empty() || !path.has_relative_path()) return std::unexpected(HandshakeError::no_directory());
  const std::string target_text = lossy_path(path);

  if (auto made = zembrot::create_directories(path.parent_path()); !made)
    return std::unexpected(HandshakeError::io(target_text, made.error().message));

  std::string bytes;
  try {
    bytes = value.dump(2);
  } catch (const nlohmann::json::exception& e) {
    // Text that is not UTF-8 cannot be written as JSON; nothing is touched.
    return std::unexpected(HandshakeError::io(target_text, e.what()));
  }

  const std::string file_name = lossy_path(path.filename());
  // The name is passed as a callable, so each call reads the clock anew instead of reusing one
  // fixed name.
  auto written = atomic_write_unique(path, [&] { return temp_name(file_name); }, bytes);
  if (!written) return std::unexpected(HandshakeError::io(target_text, written.error().message));
  return {};
}

}  // namespace

std::expected<void, HandshakeError> write_json(const std::filesystem::path& path,
                                               const PelloState& value) {
  return write_value(path, to_json(value));
}

// Takes no lock itself: pello_report_launch and pello_report_healthy hold ReportLock from their
// read until this returns.
std::expected<void, HandshakeError> write_json(const std::filesystem::path& path,
                                               const AppReport& value) {
  return write_value(path, to_json(value));
}

}  // namespace zembrot
