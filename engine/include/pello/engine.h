#pragma once
// The engine's one public interface: the engine object, the records it takes and gives,
// its events and its error type. The application reaches the engine only through
// `PelloEngineProtocol`; every record here passes by value.
//
// Enumerations keep the numbers other code and files compare them by; those the
// interface carries from 1 say so. An argument holding a number outside its enumeration
// is refused with std::invalid_argument before the engine does anything.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace pello {

// ---------------------------------------------------------------------------------------
// Enumerations

// `linux` is a GNU predefined macro; the project builds without GNU extensions.
enum class Platform : std::uint8_t { macos = 0, windows = 1, linux = 2 };

// Ordered: a channel admits its own releases and those of every lower one.
enum class Channel : std::uint8_t { stable = 0, beta = 1, alpha = 2 };

enum class SignatureScheme : std::uint8_t { ed25519 = 0, minisign = 1 };

// `unknown` is what every unlisted format reads as; no installer supports it.
enum class ArtifactFormat : std::uint8_t {
  appZip = 0,
  appTarGz = 1,
  dmg = 2,
  pkg = 3,
  nsis = 4,
  msi = 5,
  msix = 6,
  appImage = 7,
  deb = 8,
  rpm = 9,
  unknown = 10,
};

enum class InstallLocation : std::uint8_t { automatic = 1, allUsers = 2, currentUser = 3 };

// How an installed copy came to the machine.
enum class InstallSource : std::uint8_t {
  pello = 0,
  direct = 1,
  store = 2,
  packageManager = 3,
  flatpak = 4,
};

// Why automatic updates wait.
enum class Deferral : std::uint8_t { metered = 0, battery = 1 };

// Whether an enumeration value is one of its cases (values from outside the process
// can hold any number).
bool is_valid(Platform value);
bool is_valid(Channel value);
bool is_valid(SignatureScheme value);
bool is_valid(ArtifactFormat value);
bool is_valid(InstallLocation value);
bool is_valid(InstallSource value);
bool is_valid(Deferral value);

// ---------------------------------------------------------------------------------------
// Configuration

struct UpdateKey {
  std::string productId;
  SignatureScheme scheme = SignatureScheme::ed25519;
  std::string publicKey;  // in the scheme's text form
  bool operator==(const UpdateKey&) const = default;
};

namespace code_signing {
struct required {
  std::string identity;  // the signing identity installed bundles must carry
  bool operator==(const required&) const = default;
};
struct skip {
  bool operator==(const skip&) const = default;
};
}  // namespace code_signing
using CodeSigning = std::variant<code_signing::required, code_signing::skip>;

struct PelloConfig {
  std::string apiUrl;
  Platform platform = Platform::linux;
  std::string systemVersion;
  std::string locale;
  std::string dataDir;
  std::optional<std::string> handshakeDir;
  std::string pelloVersion;
  std::optional<std::string> pelloPath;
  std::vector<UpdateKey> trustedKeys;
  CodeSigning codeSigning = code_signing::skip{};
  std::optional<std::string> sandboxRoot;
};

// ---------------------------------------------------------------------------------------
// Settings

struct AppSettings {
  std::string productId;
  std::optional<bool> automaticUpdates;  // none: follow the global switch
  std::optional<bool> betaChannel;       // none: follow the global switch
  bool operator==(const AppSettings&) const = default;
};

struct PelloSettings {
  bool automaticUpdates = true;
  bool betaChannel = false;
  bool alphaChannel = false;
  bool launchAtLogin = true;
  InstallLocation installLocation = InstallLocation::automatic;
  bool updatesOnMeteredConnections = false;
  bool updatesOnBattery = true;
  bool notifications = true;
  std::vector<AppSettings> apps;

  // The first entry of `apps` for exactly this product id.
  const AppSettings* app(std::string_view productId) const;
  // Replaces the product's overrides; keeps `apps` sorted by product id in byte order
  // and drops an entry whose overrides are both none.
  void set_app(std::string_view productId, std::optional<bool> automaticUpdates,
               std::optional<bool> betaChannel);
  // Makes the app follow the beta channel when it doesn't already; whether it changed.
  bool follow_beta(std::string_view productId, bool tester);

  bool operator==(const PelloSettings&) const = default;
};

// What the application knows of the machine; none where it doesn't know.
struct SystemConditions {
  std::optional<bool> metered;
  std::optional<bool> onBattery;
  std::optional<std::uint8_t> batteryPercent;
  std::optional<bool> lowPower;
  bool operator==(const SystemConditions&) const = default;
};

// ---------------------------------------------------------------------------------------
// Errors

struct ErrorView {
  std::string code;
  std::string message;
  bool rolledBack = false;
  std::int64_t at = 0;  // Unix seconds when the view was made
  bool operator==(const ErrorView&) const = default;
};

// The engine's one error type. Its message is the text the application may show.
class PelloError : public std::exception {
 public:
  struct Config {
    std::string message;
    bool operator==(const Config&) const = default;
  };
  struct UnknownApp {
    std::string productId;
    bool operator==(const UnknownApp&) const = default;
  };
  struct Unavailable {
    std::string productId;
    std::string reason;
    bool operator==(const Unavailable&) const = default;
  };
  struct Offline {
    std::string message;
    bool operator==(const Offline&) const = default;
  };
  struct Server {
    std::uint16_t status = 0;
    std::string message;
    bool operator==(const Server&) const = default;
  };
  struct Verification {
    std::string message;
    bool operator==(const Verification&) const = default;
  };
  struct Install {
    std::string message;
    bool rolledBack = false;
    bool operator==(const Install&) const = default;
  };
  struct Busy {
    std::string productId;
    bool operator==(const Busy&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  struct NothingToRollBack {
    std::string productId;
    bool operator==(const NothingToRollBack&) const = default;
  };
  struct NotSignedIn {
    bool operator==(const NotSignedIn&) const = default;
  };
  struct Storage {
    std::string message;
    bool operator==(const Storage&) const = default;
  };

  using Variant = std::variant<Config, UnknownApp, Unavailable, Offline, Server, Verification,
                               Install, Busy, Cancelled, NothingToRollBack, NotSignedIn, Storage>;

  template <class T>
    requires(std::is_constructible_v<Variant, T &&> &&
             (std::is_same_v<std::remove_cvref_t<T>, Config> ||
              std::is_same_v<std::remove_cvref_t<T>, UnknownApp> ||
              std::is_same_v<std::remove_cvref_t<T>, Unavailable> ||
              std::is_same_v<std::remove_cvref_t<T>, Offline> ||
              std::is_same_v<std::remove_cvref_t<T>, Server> ||
              std::is_same_v<std::remove_cvref_t<T>, Verification> ||
              std::is_same_v<std::remove_cvref_t<T>, Install> ||
              std::is_same_v<std::remove_cvref_t<T>, Busy> ||
              std::is_same_v<std::remove_cvref_t<T>, Cancelled> ||
              std::is_same_v<std::remove_cvref_t<T>, NothingToRollBack> ||
              std::is_same_v<std::remove_cvref_t<T>, NotSignedIn> ||
              std::is_same_v<std::remove_cvref_t<T>, Storage>))
  PelloError(T&& value) : value_(std::forward<T>(value)), message_(describe(value_)) {}

  // The constructors the engine's layers share.
  static PelloError verification(std::string message);
  static PelloError install(std::string message);  // rolledBack false
  static PelloError storage(std::string message);

  const Variant& value() const { return value_; }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value_);
  }
  // The machine code: the variant's name in lower snake case ("nothing_to_roll_back").
  std::string_view code() const;
  const std::string& message() const { return message_; }
  // True only for an `Install` error that put the previous copy back.
  bool rolledBack() const;
  const char* what() const noexcept override { return message_.c_str(); }

  bool operator==(const PelloError& other) const { return value_ == other.value_; }

 private:
  static std::string describe(const Variant& value);
  Variant value_;
  std::string message_;
};

// ---------------------------------------------------------------------------------------
// Activity and events

namespace activity {
struct idle {
  bool operator==(const idle&) const = default;
};
struct queued {
  bool operator==(const queued&) const = default;
};
struct downloading {
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  bool operator==(const downloading&) const = default;
};
struct verifying {
  bool operator==(const verifying&) const = default;
};
struct installing {
  bool operator==(const installing&) const = default;
};
struct waitingForQuit {
  bool operator==(const waitingForQuit&) const = default;
};
struct rollingBack {
  bool operator==(const rollingBack&) const = default;
};
}  // namespace activity
// What the engine is doing with one app; the interface numbers the cases 1 to 7.
using Activity = std::variant<activity::idle, activity::queued, activity::downloading,
                              activity::verifying, activity::installing,
                              activity::waitingForQuit, activity::rollingBack>;

namespace event {
struct changed {
  bool operator==(const changed&) const = default;
};
struct progress {
  std::string productId;
  std::uint64_t received = 0;
  std::uint64_t total = 0;
  bool operator==(const progress&) const = default;
};
struct installed {
  std::string productId;
  std::string version;
  bool operator==(const installed&) const = default;
};
struct updated {
  std::string productId;
  std::string fromVersion;
  std::string toVersion;
  bool operator==(const updated&) const = default;
};
struct staged {
  std::string productId;
  std::string version;
  bool operator==(const staged&) const = default;
};
struct quitRequested {
  std::string productId;
  std::string path;  // the installed copy the app runs from
  bool operator==(const quitRequested&) const = default;
};
struct failed {
  std::string productId;
  std::string code;
  std::string message;
  bool rolledBack = false;
  bool operator==(const failed&) const = default;
};
struct rolledBack {
  std::string productId;
  std::string version;  // the version now in place
  bool automatic = false;
  bool operator==(const rolledBack&) const = default;
};
struct pelloUpdateReady {
  std::string version;
  bool operator==(const pelloUpdateReady&) const = default;
};
struct accountChanged {
  bool signedIn = false;
  bool operator==(const accountChanged&) const = default;
};
struct signInFailed {
  std::string message;
  bool operator==(const signInFailed&) const = default;
};
}  // namespace event
// The interface numbers the cases 1 (`changed`) to 11 (`signInFailed`).
using PelloEvent =
    std::variant<event::changed, event::progress, event::installed, event::updated,
                 event::staged, event::quitRequested, event::failed, event::rolledBack,
                 event::pelloUpdateReady, event::accountChanged, event::signInFailed>;

// ---------------------------------------------------------------------------------------
// Snapshot

struct Screenshot {
  std::string url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::optional<std::string> alt;
  bool operator==(const Screenshot&) const = default;
};

struct InstalledView {
  std::string version;
  std::string path;
  InstallSource source = InstallSource::direct;
  bool managed = false;
  bool running = false;
  std::optional<std::string> stagedVersion;
  std::optional<std::string> previousVersion;
  bool operator==(const InstalledView&) const = default;
};

struct ReleaseView {
  std::string version;
  Channel channel = Channel::stable;
  std::int64_t releasedAt = 0;
  std::uint64_t size = 0;
  std::optional<std::string> notes;
  bool operator==(const ReleaseView&) const = default;
};

namespace held_back {
struct needsNewerSystem {
  std::string version;
  std::string minimumOs;
  bool operator==(const needsNewerSystem&) const = default;
};
struct unsupported {
  std::string version;
  bool operator==(const unsupported&) const = default;
};
}  // namespace held_back
// Why a newer release can't be offered.
using HeldBack = std::variant<held_back::needsNewerSystem, held_back::unsupported>;

struct AppView {
  std::string id;
  std::string name;
  std::string tagline;
  std::string category;
  std::string accent;
  std::string website;
  bool listed = false;
  std::optional<std::string> iconUrl;
  std::vector<Screenshot> screenshots;
  std::optional<InstalledView> installed;
  std::optional<std::string> latestVersion;
  std::optional<ReleaseView> available;
  std::optional<HeldBack> heldBack;
  bool installable = false;
  Activity activity = activity::idle{};
  std::optional<ErrorView> lastError;
  bool automaticUpdates = false;
  Channel channel = Channel::stable;
  bool operator==(const AppView&) const = default;
};

// The signed-in account as the backend's library names it.
struct Account {
  std::string id;
  std::string name;
  std::string email;
  bool tester = false;
  bool operator==(const Account&) const = default;
};

struct AccountView {
  Account account;
  bool operator==(const AccountView&) const = default;
};

struct CatalogStatus {
  std::optional<std::int64_t> fetchedAt;
  bool offline = false;
  std::optional<ErrorView> error;
  bool operator==(const CatalogStatus&) const = default;
};

struct UpdatesStatus {
  bool checking = false;
  std::optional<std::int64_t> lastCheck;
  std::optional<std::int64_t> nextCheck;
  std::uint32_t available = 0;
  std::optional<Deferral> deferral;
  bool operator==(const UpdatesStatus&) const = default;
};

struct Snapshot {
  std::vector<AppView> apps;
  std::optional<AppView> pello;
  std::optional<AccountView> account;
  PelloSettings settings;
  CatalogStatus catalog;
  UpdatesStatus updates;
  bool operator==(const Snapshot&) const = default;
};

// ---------------------------------------------------------------------------------------
// Account provider

// One request for an access token. The application answers it once, on any thread;
// answers after the first, or after the engine gave up waiting, are ignored.
class TokenRequest {
 public:
  virtual ~TokenRequest() = default;
  virtual void complete(std::optional<std::string> token) = 0;
  // True once the engine no longer waits for the answer (its task was dropped).
  virtual bool abandoned() const = 0;
};

// Lent to the engine by the application; called from the engine's own threads, also
// concurrently. None is the answer for every kind of unavailability.
class AccountProvider {
 public:
  virtual ~AccountProvider() = default;
  virtual void accessToken(std::shared_ptr<TokenRequest> request) = 0;
  virtual std::optional<std::string> deviceId() = 0;
};

// The provider of nobody: no token, no device identifier.
class SignedOut final : public AccountProvider {
 public:
  void accessToken(std::shared_ptr<TokenRequest> request) override;
  std::optional<std::string> deviceId() override;
};

// ---------------------------------------------------------------------------------------
// The engine

// The engine's operations. Operations that take time start a task and return at once;
// their outcome arrives as events. The rest run on the calling thread.
class PelloEngineProtocol {
 public:
  virtual ~PelloEngineProtocol() = default;
  virtual void accountChanged() = 0;
  virtual std::string applyPelloUpdate() = 0;
  virtual void checkForUpdates() = 0;
  // Ends every wait in `nextEvent`, the one in progress and all later ones: from then on it
  // hands out what is still queued and answers none at once. The reader of the events
  // calls it once, when it stops reading, so that it can wait for events without a limit.
  virtual void closeEvents() = 0;
  virtual void install(const std::string& productId) = 0;
  virtual std::optional<PelloEvent> nextEvent(std::uint32_t timeoutMs) = 0;
  virtual void openApp(const std::string& productId) = 0;
  virtual void restartToUpdate(const std::string& productId) = 0;
  virtual void rollback(const std::string& productId) = 0;
  virtual std::uint8_t rolloutBucket() = 0;
  virtual void setAccount(std::shared_ptr<AccountProvider> account) = 0;
  virtual void setAppSettings(const std::string& productId,
                              std::optional<bool> automaticUpdates,
                              std::optional<bool> betaChannel) = 0;
  virtual void setConditions(SystemConditions conditions) = 0;
  virtual void setSettings(PelloSettings settings) = 0;
  virtual PelloSettings settings() = 0;
  virtual Snapshot snapshot() = 0;
  virtual void start() = 0;
  virtual void update(const std::string& productId) = 0;
  virtual void updateAll() = 0;
};

namespace engine {
class Engine;
}
namespace runtime {
class Runtime;
}
namespace ffi {
struct Access;
struct Parts;
}  // namespace ffi

// The engine object. Built once from a `PelloConfig` (throws `PelloError`); safe to
// call from any thread. Letting it go drops its engine handle, then stops its runtime:
// tasks still running are abandoned and the engine state is freed with the last handle.
class PelloEngine final : public PelloEngineProtocol {
 public:
  explicit PelloEngine(PelloConfig config);
  ~PelloEngine() override;
  PelloEngine(const PelloEngine&) = delete;
  PelloEngine& operator=(const PelloEngine&) = delete;

  void accountChanged() override;
  std::string applyPelloUpdate() override;
  void checkForUpdates() override;
  void closeEvents() override;
  void install(const std::string& productId) override;
  std::optional<PelloEvent> nextEvent(std::uint32_t timeoutMs) override;
  void openApp(const std::string& productId) override;
  void restartToUpdate(const std::string& productId) override;
  void rollback(const std::string& productId) override;
  std::uint8_t rolloutBucket() override;
  void setAccount(std::shared_ptr<AccountProvider> account) override;
  void setAppSettings(const std::string& productId, std::optional<bool> automaticUpdates,
                      std::optional<bool> betaChannel) override;
  void setConditions(SystemConditions conditions) override;
  void setSettings(PelloSettings settings) override;
  PelloSettings settings() override;
  Snapshot snapshot() override;
  void start() override;
  void update(const std::string& productId) override;
  void updateAll() override;

 private:
  friend struct ffi::Access;
  explicit PelloEngine(ffi::Parts parts);

  // Released in reverse order: the engine handle first, then the runtime.
  std::unique_ptr<runtime::Runtime> runtime_;
  std::unique_ptr<engine::Engine> engine_;
};

}  // namespace pello
