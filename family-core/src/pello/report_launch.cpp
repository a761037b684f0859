#include <limits>

#include "zembrot/handshake.h"
#include "zembrot/text.h"

namespace zembrot {

std::expected<void, HandshakeError> pello_report_launch(const AppLaunch& launch) {
  auto dir = handshake_dir();
  if (!dir) return std::unexpected(HandshakeError::no_directory());
  const std::int64_t t = now();
  auto path = report_path(*dir, launch.productId);
  if (!path) return std::unexpected(path.error());

  // Launches of one version that never came up healthy are what marks an update as
  // failed; any other history starts the count afresh.
  std::uint32_t count = 1;
  auto previous = read_app_report(*dir, launch.productId);
  if (previous && previous->version == launch.version && !previous->healthyAt) {
    std::uint32_t before = previous->launchesSinceHealthy;
    count = before == std::numeric_limits<std::uint32_t>::max() ? before : before + 1;
  }

  AppReport report;
  report.schema = 1;
  report.productId = launch.productId;
  report.version = launch.version;
  report.build = launch.build;
  report.path = launch.path;
  report.pid = launch.pid;
  report.launchedAt = t;
  report.healthyAt = std::nullopt;
  report.launchesSinceHealthy = count;
  report.supports = launch.supports;
  report.updatedAt = t;
  return write_json(*path, report);
}

std::expected<void, HandshakeError> pello_report_healthy(std::string_view productId) {
  auto dir = handshake_dir();
  if (!dir) return std::unexpected(HandshakeError::no_directory());
  const std::int64_t t = now();
  auto path = report_path(*dir, productId);
  if (!path) return std::unexpected(path.error());

  auto report = read_app_report(*dir, productId);
  if (!report)
    return std::unexpected(HandshakeError::io(lossy_path(*path), "no launch has been reported"));
  report->healthyAt = t;
  report->launchesSinceHealthy = 0;
  report->updatedAt = t;
  return write_json(*path, *report);
}

}  // namespace zembrot
