#pragma once
// The file handshake between the manager and the family's apps, and the one clock every
// handshake timestamp and engine time comes from.
//
// Both sides meet in one per-user folder: the manager announces itself and the apps it
// manages in "pello.json"; each app keeps its own report in "apps/<product id>.json".
// Files are only ever replaced by a rename, so readers in other processes always see a
// whole file, and readers refuse what they cannot fully trust.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zembrot {

// Whole seconds since the Unix epoch from the real-time clock, clamped to
// 0..INT64_MAX; the test clock when one is set.
std::int64_t now();

// Sets (or, with none, clears) a process-wide clock that `now` answers instead of the
// system's. For tests.
void set_test_clock(std::optional<std::int64_t> seconds);

// ---- Directory, errors, writing ----

struct HandshakeError {
  // Values are the case numbers the family's apps see.
  enum class Kind : std::uint8_t { NoDirectory = 1, InvalidProductId = 2, Io = 3 };
  Kind kind = Kind::NoDirectory;
  std::string productId;  // InvalidProductId: the id exactly as passed
  std::string path;       // Io: the target file's path as text
  std::string message;    // Io: what went wrong

  static HandshakeError no_directory() { return {}; }
  static HandshakeError invalid_product_id(std::string id) {
    return {Kind::InvalidProductId, std::move(id), {}, {}};
  }
  static HandshakeError io(std::string path, std::string message) {
    return {Kind::Io, {}, std::move(path), std::move(message)};
  }
  bool operator==(const HandshakeError&) const = default;
};

// "ZEMBROT_PELLO_DIR" when set and not empty (raw, a relative value stays relative);
// else "$XDG_DATA_HOME/Zembrot" when that is set, not empty and absolute; else
// "$HOME/.local/share/Zembrot"; else none. Read afresh on every call.
std::optional<std::filesystem::path> handshake_dir();

// handshake_dir as text (invalid UTF-8 replaced by U+FFFD). For the family's apps.
std::optional<std::string> pello_handshake_directory();

inline constexpr std::string_view kPelloFileName = "pello.json";
// How long the manager's "pello.json" is to be trusted after each write.
inline constexpr std::int64_t kPelloLeaseSeconds = 604800;

// ---- "pello.json" ----

struct PelloInfo {
  std::string version;
  std::optional<std::string> path;
  std::int64_t leaseUntil = 0;
  std::int64_t updatedAt = 0;
  bool operator==(const PelloInfo&) const = default;
};

struct ManagedApp {
  std::string path;
  std::int64_t since = 0;
  std::optional<std::string> channel;
  bool automatic = true;
  bool operator==(const ManagedApp&) const = default;
};

struct PelloState {
  std::uint32_t schema = 1;
  PelloInfo pello;
  std::map<std::string, ManagedApp> apps;  // keyed by product id, byte order
  bool operator==(const PelloState&) const = default;
};

// Reads the text of a "pello.json". Unknown members are ignored, any member named twice
// is refused except a product id in "apps" (the later entry wins). The schema number is
// not judged here.
std::expected<PelloState, std::string> parse_pello_state(std::string_view text);

enum class SelfUpdateReason : std::uint8_t {
  noPello = 1,
  unreadable = 2,
  leaseExpired = 3,
  notManaged = 4,
  otherCopy = 5,
};

struct UpdateOwner {
  enum class Kind : std::uint8_t { app = 1, pello = 2 };
  Kind kind = Kind::app;
  SelfUpdateReason reason = SelfUpdateReason::noPello;  // app
  std::optional<std::string> pelloPath;                 // pello
  bool automatic = true;                                // pello
  std::optional<std::string> channel;                   // pello

  static UpdateOwner app(SelfUpdateReason reason) { return {Kind::app, reason, {}, true, {}}; }
  static UpdateOwner pello(std::optional<std::string> pelloPath, bool automatic,
                           std::optional<std::string> channel) {
    return {Kind::pello, SelfUpdateReason::noPello, std::move(pelloPath), automatic,
            std::move(channel)};
  }
  bool operator==(const UpdateOwner&) const = default;
};

// Who updates the app `productId` whose own bundle is at `appPath`: the manager, when a
// current "pello.json" lists the product at this copy's path; else the app itself, with
// the reason. Never fails.
UpdateOwner pello_update_owner(std::string_view productId, std::string_view appPath);

// ---- App reports ----

struct AppLaunch {
  std::string productId;
  std::string version;
  std::optional<std::string> build;
  std::string path;
  std::optional<std::uint32_t> pid;
  std::vector<std::string> supports;
};

struct AppReport {
  std::uint32_t schema = 1;
  std::string productId;
  std::string version;
  std::optional<std::string> build;
  std::string path;
  std::optional<std::uint32_t> pid;
  std::int64_t launchedAt = 0;
  std::optional<std::int64_t> healthyAt;
  std::uint32_t launchesSinceHealthy = 0;
  std::vector<std::string> supports;
  std::int64_t updatedAt = 0;
  bool operator==(const AppReport&) const = default;
};

// "<dir>/apps/<productId>.json", or InvalidProductId unless the id is 3 to 40 bytes of
// lower-case ASCII letters, digits and "-", starting with a letter and not ending in "-".
std::expected<std::filesystem::path, HandshakeError> report_path(
    const std::filesystem::path& dir, std::string_view productId);

// The product's report, when it can be read, is of a known schema and names the product.
std::optional<AppReport> read_app_report(const std::filesystem::path& dir,
                                         std::string_view productId);

// Every readable report in "<dir>/apps", keyed by product id.
std::map<std::string, AppReport> read_app_reports(const std::filesystem::path& dir);

// Records a launch in the app's report: the count of launches since the app was last
// healthy grows by one for the same version, and starts again at 1 otherwise.
std::expected<void, HandshakeError> pello_report_launch(const AppLaunch& launch);

// Marks the reported launch healthy (count 0). Fails when no launch was reported.
std::expected<void, HandshakeError> pello_report_healthy(std::string_view productId);

// Both wait for another writer of the same report at most a few seconds, then fail with
// Io: an app reporting its launch never hangs on a writer that has stopped. This sets
// (or, with none, clears) another wait. For tests.
void set_test_report_lock_wait(std::optional<std::chrono::milliseconds> wait);

// ---- Writing ----

// Writes the record as two-space pretty JSON (members in declaration order, absent values
// as null, no line break after the closing brace) to a hidden temporary file beside
// `path`, then renames it over `path`. Missing folders are created. Fails with
// NoDirectory when `path` has no parent, and with Io (path = `path` as text) otherwise;
// the target keeps its previous contents on every failure and no temporary file stays.
std::expected<void, HandshakeError> write_json(const std::filesystem::path& path,
                                               const PelloState& value);
std::expected<void, HandshakeError> write_json(const std::filesystem::path& path,
                                               const AppReport& value);

}  // namespace zembrot
