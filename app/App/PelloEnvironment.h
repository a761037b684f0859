#pragma once
// The start-up configuration, built once at launch from the command line, the process
// environment and the bundle's Info.plist, and never changed afterwards.
//
// A build whose Info.plist carries a team identity and update keys works in the user's
// real folders. One that lacks either, or that is pointed at a sandbox folder, works
// inside that folder; only such a build lets flags and variables choose the addresses.

#include <pello/engine.h>
#include <zembrot/kit/configuration.h>
#include <zembrot/kit/http_transport.h>
#include <zembrot/kit/secure_store.h>

#include <QLocale>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "AccountKit.h"
#include "Bundle.h"
#include "FileAccess.h"
#include "XdgPaths.h"
#include "ZembrotAccountKit.h"

struct PelloEnvironment {
  QUrl apiURL;
  QUrl accountsURL;
  std::optional<std::string> supportEmail;
  std::filesystem::path dataDirectory;
  std::optional<std::filesystem::path> handshakeDirectory;
  std::optional<std::filesystem::path> sandboxRoot;
  std::vector<pello::UpdateKey> trustedKeys;
  pello::CodeSigning codeSigning = pello::code_signing::skip{};
  std::string pelloVersion;
  std::optional<std::string> pelloPath;
  // The open-source licences shipped beside Info.plist; none when the file is missing.
  std::optional<std::filesystem::path> licensesFile;
  bool relaunched = false;
  bool moved = false;

  // Never fails. `arguments` is the whole command line, program path first; `home` and
  // `cwd` are the user's home and the current folder. Reads only the key file (and looks
  // for the licences file).
  static PelloEnvironment current(const std::vector<std::string>& arguments,
                                  const EnvironmentMap& environment, const Bundle& bundle,
                                  const std::filesystem::path& home,
                                  const std::filesystem::path& cwd,
                                  const FileAccess& files = FileAccess::system());

  // The engine's configuration. `osRelease` is the text of os-release.
  pello::PelloConfig engineConfig(const QLocale& locale, std::string_view osRelease) const;
  // The same with the system's os-release.
  pello::PelloConfig engineConfig(const QLocale& locale) const;

  // The kit's configuration adjusted to this environment; none when the bundle's account
  // configuration is incomplete (nothing is logged: the application runs without account
  // features), or when the API address that replaces the bundle's fails the kit's rule
  // for it (logged with the kit's message).
  std::optional<zembrot::kit::ZembrotConfiguration> accountConfiguration(
      const Bundle& bundle) const;

  // What the kit's objects share: one configuration, one item store, one transport.
  struct AccountKitParts {
    zembrot::kit::ZembrotConfiguration configuration;
    std::shared_ptr<zembrot::kit::SecureStore> store;
    std::shared_ptr<zembrot::kit::HTTPTransport> transport;
  };
  std::optional<AccountKitParts> accountKitParts(const Bundle& bundle) const;

  // The account kit over those parts; none while the bundle has no account configuration.
  // Sign-in callbacks arrive at `callbacks`; `opener` shows the sign-in page (empty: the
  // user's browser through xdg-open).
  std::shared_ptr<AccountKit> makeAccountKit(
      const Bundle& bundle, std::shared_ptr<zembrot::kit::CallbackSource> callbacks = nullptr,
      BrowserOpener opener = {}) const;

  // Whether the application at `bundlePath` may replace itself where it lies.
  static bool canUpdateInPlace(const std::filesystem::path& bundlePath,
                               const FileAccess& files = FileAccess::system());

  // The trusted keys of an array of objects with text members "productId", "scheme"
  // ("ed25519" or "minisign") and "publicKey"; anything else gives none or is skipped.
  static std::vector<pello::UpdateKey> updateKeys(const nlohmann::json* value);
};

// The value view `updateKeys` reads, from a property list: text, arrays and dictionaries
// keep their shape; every other value becomes a number, so it never counts as text.
nlohmann::json jsonValue(const zembrot::kit::PropertyList& value);

// "major.minor.patch" from os-release's VERSION_ID, padded with zeros; "" (unknown, which
// meets every minimum) without one or when it doesn't begin with a number.
std::string systemVersion(std::string_view osRelease);

// The locale as a BCP 47 language-territory tag; the C locale counts as "en-US".
std::string localeIdentifier(const QLocale& locale);

// The local development endpoints, used when nothing else names an address.
inline constexpr const char* localAPIURL = "http://127.0.0.1:8787";
inline constexpr const char* localAccountsURL = "http://127.0.0.1:5173";
