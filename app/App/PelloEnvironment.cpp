/*
 * Settles where the application works, which addresses it talks to and which update keys it
 * trusts, then derives the engine's and the account kit's set-up from that. `current` decides the
 * sandbox question first, because the keys, address overrides, data folder, code signing and
 * self-update all hang on `sandboxRoot`. The other methods read the finished fields and change
 * none of them. Missing or malformed addresses and keys become empty results, and a default or a
 * switched-off feature takes their place instead of an error.
 */
#include "PelloEnvironment.h"

#include <zembrot/atomic_file.h>
#include <zembrot/json_reader.h>

#include <QFile>
#include <charconv>
#include <fstream>
#include <sstream>

#include "Log.h"

namespace fs = std::filesystem;
namespace kit = zembrot::kit;

namespace {

// The value after the first occurrence of `name`; the program path counts as an argument
// like any other, and a following flag is a value like any other.
std::optional<std::string> argument(const std::vector<std::string>& arguments,
                                    std::string_view name) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] != name) continue;
    // A name standing last has no value and gives none, the same answer as an absent name;
    // `hasArgument` tells the two apart.
    if (i + 1 < arguments.size()) return arguments[i + 1];
    return std::nullopt;
  }
  return std::nullopt;
}

// Presence alone, for flags without a value and for `addressOverride`, where a flag that lacks its
// value must still count.
bool hasArgument(const std::vector<std::string>& arguments, std::string_view name) {
  return std::find(arguments.begin(), arguments.end(), name) != arguments.end();
}

std::optional<std::string> variable(const EnvironmentMap& environment, std::string_view name) {
  auto found = environment.find(name);
  if (found == environment.end()) return std::nullopt;
  return found->second;
}

// Text that parses strictly as an address with a scheme.
std::optional<QUrl> parseURL(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
  // The scheme is tested separately because a relative reference is a valid QUrl:
  // "example.com/api" parses as a bare path and is turned away here.
  if (!url.isValid() || url.scheme().isEmpty()) return std::nullopt;
  return url;
}

// "~" and "~/…" name the home folder; a relative path lies in the current folder.
fs::path expandPath(const std::string& text, const fs::path& home, const fs::path& cwd) {
  fs::path path;
  if (text == "~")
    path = home;
  else if (text.starts_with("~/"))
    path = home / text.substr(2);
  else
    path = text;
  // Only the exact "~" and a leading "~/" are expanded. With the current folder /work,
  // "keys/a.json" becomes /work/keys/a.json, "~other/a" becomes /work/~other/a, and an absolute
  // path stays as it is.
  if (path.is_relative()) path = cwd / path;
  return path;
}

// The first override source that is present decides, even when its text doesn't parse.
std::optional<QUrl> addressOverride(const std::vector<std::string>& arguments,
                                    const EnvironmentMap& environment, std::string_view flag,
                                    std::string_view name) {
  // An "--api" with no usable address hides the variable: the result is none, and `current` falls
  // back to Info.plist's address rather than to ZEMBROT_API_URL.
  if (hasArgument(arguments, flag)) return parseURL(argument(arguments, flag));
  return parseURL(variable(environment, name));
}

// A missing or malformed key file gives no keys instead of an error, so a sandbox without one
// still starts, with no update key trusted.
std::vector<pello::UpdateKey> keyFile(const fs::path& path) {
  auto text = zembrot::read_file(path);
  if (!text) return {};
  auto value = zembrot::json::parse_value(*text);
  if (!value) return {};
  return PelloEnvironment::updateKeys(&*value);
}

std::string trimSlashes(std::string text) {
  std::size_t begin = text.find_first_not_of('/');
  if (begin == std::string::npos) return {};
  std::size_t end = text.find_last_not_of('/');
  return text.substr(begin, end - begin + 1);
}

std::string urlText(const QUrl& url) { return url.toString(QUrl::FullyEncoded).toStdString(); }

}  // namespace

PelloEnvironment PelloEnvironment::current(const std::vector<std::string>& arguments,
                                           const EnvironmentMap& environment,
                                           const Bundle& bundle, const fs::path& home,
                                           const fs::path& cwd, const FileAccess& files) {
  const fs::path applicationSupport = XdgPaths::dataHome(environment, home);

  std::optional<std::string> team = bundle.infoString("ZembrotPelloTeamID");
  // An empty team identity counts as none, so the sandbox test below has one absent state to look
  // for instead of two.
  if (team && team->empty()) team.reset();

  std::vector<pello::UpdateKey> infoKeys;
  if (auto found = bundle.info().find("ZembrotPelloUpdateKeys"); found != bundle.info().end()) {
    // The property list becomes JSON so that Info.plist and the key file go through the same
    // `updateKeys` rules.
    nlohmann::json value = jsonValue(found->second);
    infoKeys = updateKeys(&value);
  }

  // The first source that yields a value wins: flag, variable, Info.plist. Unlike in
  // `addressOverride`, a trailing "--sandbox" without a value doesn't end the search; the variable
  // is asked next.
  std::optional<std::string> sandboxText = argument(arguments, "--sandbox");
  if (!sandboxText) sandboxText = variable(environment, "ZEMBROT_PELLO_ROOT");
  if (!sandboxText) sandboxText = bundle.infoString("ZembrotPelloSandbox");

  std::optional<fs::path> sandboxRoot;
  if (sandboxText) {
    sandboxRoot = expandPath(*sandboxText, home, cwd);
  } else if (!team || infoKeys.empty()) {
    // Lacking either the team or a usable key is enough to land here, even with the other present.
    // Working in the real folders therefore implies a team, which the `*team` further down depends
    // on.
    sandboxRoot = applicationSupport / "Zembrot Development" / "Sandbox";
    Log::pello().log("Not a Developer ID build: working in the sandbox at " +
                     sandboxRoot->string());
  }

  std::optional<QUrl> infoAPI = parseURL(bundle.infoString("ZembrotAPIURL"));
  std::optional<QUrl> infoAccounts = parseURL(bundle.infoString("ZembrotAccountsURL"));

  std::optional<QUrl> apiOverride, accountsOverride;
  if (sandboxRoot) {
    apiOverride = addressOverride(arguments, environment, "--api", "ZEMBROT_API_URL");
    accountsOverride =
        addressOverride(arguments, environment, "--accounts", "ZEMBROT_ACCOUNTS_URL");
  }

  PelloEnvironment result;
  if (sandboxRoot) {
    // A sandboxed run takes its keys from the file alone; those in Info.plist are not merged in. A
    // relative "--keys" path starts at the current folder, not at the sandbox, and "--keys"
    // without a value means the default file.
    auto keysPath = argument(arguments, "--keys");
    result.trustedKeys = keyFile(keysPath ? expandPath(*keysPath, home, cwd)
                                          : *sandboxRoot / "keys" / "keys.json");
  } else {
    result.trustedKeys = std::move(infoKeys);
  }

  // Override, then Info.plist, then the local endpoint. An address that didn't parse is empty by
  // now, so it falls through like a missing one.
  result.apiURL = apiOverride.value_or(infoAPI.value_or(QUrl(localAPIURL)));
  result.accountsURL = accountsOverride.value_or(infoAccounts.value_or(QUrl(localAccountsURL)));
  result.supportEmail = bundle.infoString("ZembrotSupportEmail");
  result.dataDirectory =
      sandboxRoot ? *sandboxRoot / "data" : applicationSupport / "Zembrot" / "Pello";
  if (sandboxRoot) result.handshakeDirectory = *sandboxRoot / "handshake";
  if (sandboxRoot)
    result.codeSigning = pello::code_signing::skip{};
  else
    result.codeSigning = pello::code_signing::required{*team};
  result.pelloVersion = bundle.infoString("CFBundleShortVersionString").value_or("0.0.0");
  if (!sandboxRoot && canUpdateInPlace(bundle.path(), files))
    result.pelloPath = bundle.path().string();
  if (auto folder = bundle.resourceFolder()) {
    std::error_code error;
    fs::path licenses = *folder / "OpenSourceLicenses.txt";
    // The `error_code` form keeps a failed lookup from throwing; it just leaves `licensesFile`
    // empty.
    if (fs::is_regular_file(licenses, error)) result.licensesFile = std::move(licenses);
  }
  result.sandboxRoot = sandboxRoot;
  result.relaunched = hasArgument(arguments, "--relaunched");
  result.moved = hasArgument(arguments, "--moved");
  return result;
}

pello::PelloConfig PelloEnvironment::engineConfig(const QLocale& locale,
                                                  std::string_view osRelease) const {
  pello::PelloConfig config;
  config.apiUrl = trimSlashes(urlText(apiURL));
  config.platform = pello::Platform::linux;
  config.systemVersion = systemVersion(osRelease);
  config.locale = localeIdentifier(locale);
  config.dataDir = dataDirectory.string();
  if (handshakeDirectory) config.handshakeDir = handshakeDirectory->string();
  config.pelloVersion = pelloVersion;
  config.pelloPath = pelloPath;
  config.trustedKeys = trustedKeys;
  config.codeSigning = codeSigning;
  if (sandboxRoot) config.sandboxRoot = sandboxRoot->string();
  return config;
}

pello::PelloConfig PelloEnvironment::engineConfig(const QLocale& locale) const {
  std::string osRelease;
  // The first file that can be read wins, and the other is not merged in. With neither, the text
  // stays empty and `systemVersion` reports an unknown version.
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    if (auto text = zembrot::read_file(path)) {
      osRelease = std::move(*text);
      break;
    }
  }
  return engineConfig(locale, osRelease);
}

std::optional<kit::ZembrotConfiguration> PelloEnvironment::accountConfiguration(
    const Bundle& bundle) const {
  auto configuration = kit::ZembrotConfiguration::fromInfoDictionary(bundle.info());
  if (!configuration) return std::nullopt;
  std::string api = urlText(apiURL);
  // Compared as text: when both spellings match, the kit's address stays and the check below isn't
  // run. When they differ, the replacement must parse and pass that check, or there is no account
  // configuration at all.
  if (configuration->apiBaseURL.absoluteString() != api) {
    auto parsed = kit::URL::parse(api);
    if (!parsed) return std::nullopt;
    // An override is held to the rule the kit holds its own address to, and refused with
    // its words: the account's tokens would travel to it.
    if (!kit::isAcceptableAPIAddress(*parsed)) {
      Log::pello().error(
          kit::ConfigurationError::invalid(std::string(kit::ZembrotConfiguration::InfoKey::apiURL))
              .description());
      return std::nullopt;
    }
    configuration->apiBaseURL = std::move(*parsed);
  }
  return std::move(*configuration);
}

std::optional<PelloEnvironment::AccountKitParts> PelloEnvironment::accountKitParts(
    const Bundle& bundle) const {
  auto configuration = accountConfiguration(bundle);
  if (!configuration) return std::nullopt;
  std::shared_ptr<kit::SecureStore> store;
  // Sandboxed tokens live only as long as the process.
  if (sandboxRoot)
    store = std::make_shared<kit::InMemorySecureStore>();
  else
    store = std::make_shared<kit::KeychainStore>(*configuration);
  auto transport = std::make_shared<kit::CurlTransport>();
  // The configuration is moved only here, after KeychainStore has been built from it; the other
  // order would hand the store a moved-from object.
  return AccountKitParts{std::move(*configuration), std::move(store), std::move(transport)};
}

std::shared_ptr<AccountKit> PelloEnvironment::makeAccountKit(
    const Bundle& bundle, std::shared_ptr<kit::CallbackSource> callbacks,
    BrowserOpener opener) const {
  auto parts = accountKitParts(bundle);
  if (!parts) return nullptr;
  return std::make_shared<ZembrotAccountKit>(parts->configuration, parts->store, parts->transport,
                                             std::move(callbacks), std::move(opener));
}

bool PelloEnvironment::canUpdateInPlace(const fs::path& bundlePath, const FileAccess& files) {
  // Links are resolved before the prefixes are compared, so a link in the home folder that leads
  // to /media/usb/Pello is still refused.
  std::string resolved = resolveLinks(bundlePath).string();
  if (resolved.find("/AppTranslocation/") != std::string::npos) return false;
  // Removable and mounted volumes: a copy there is not an installation to replace.
  for (std::string_view mount : {"/Volumes/", "/media/", "/run/media/"})
    if (resolved.starts_with(mount)) return false;
  return files.isWritableDirectory(bundlePath.parent_path());
}

std::vector<pello::UpdateKey> PelloEnvironment::updateKeys(const nlohmann::json* value) {
  if (!value || !value->is_array()) return {};
  // Bad input is judged at two levels. One element that isn't an object voids the whole array, so
  // a good key next to the number 5 gives none; an object with a missing member or an unknown
  // scheme is only skipped, and the good key stays.
  for (const auto& element : *value)
    if (!element.is_object()) return {};
  std::vector<pello::UpdateKey> keys;
  for (const auto& element : *value) {
    auto text = [&](const char* name) -> const std::string* {
      auto found = element.find(name);
      if (found == element.end() || !found->is_string()) return nullptr;
      // Points into `element` instead of copying; the key built below takes its own copies.
      return found->get_ptr<const std::string*>();
    };
    const std::string* productId = text("productId");
    const std::string* publicKey = text("publicKey");
    const std::string* scheme = text("scheme");
    if (!productId || !publicKey || !scheme) continue;
    // The scheme given here is only a starting value: the branches below set it or skip the entry
    // before it is stored.
    pello::UpdateKey key{*productId, pello::SignatureScheme::ed25519, *publicKey};
    if (*scheme == "ed25519")
      key.scheme = pello::SignatureScheme::ed25519;
    else if (*scheme == "minisign")
      key.scheme = pello::SignatureScheme::minisign;
    else
      continue;
    keys.push_back(std::move(key));
  }
  return keys;
}

nlohmann::json jsonValue(const kit::PropertyList& value) {
  if (const std::string* text = value.string()) return *text;
  if (const auto* array = std::get_if<kit::PropertyListArray>(&value.value)) {
    nlohmann::json result = nlohmann::json::array();
    for (const auto& element : *array) result.push_back(jsonValue(element));
    return result;
  }
  if (const auto* dictionary = value.dictionary()) {
    nlohmann::json result = nlohmann::json::object();
    for (const auto& [key, element] : *dictionary) result[key] = jsonValue(element);
    return result;
  }
  // A boolean "productId", for instance, ends up as 0, fails the `is_string` test in `updateKeys`,
  // and its entry is skipped.
  return 0;
}

std::string systemVersion(std::string_view osRelease) {
  std::string version;
  std::istringstream lines{std::string(osRelease)};
  for (std::string line; std::getline(lines, line);) {
    // The loop doesn't stop at a match, so a later VERSION_ID line replaces an earlier one.
    if (!line.starts_with("VERSION_ID=")) continue;
    version = line.substr(std::string_view("VERSION_ID=").size());
    if (version.size() >= 2 && (version.front() == '"' || version.front() == '\'') &&
        version.back() == version.front())
      version = version.substr(1, version.size() - 2);
  }
  // A system that doesn't say its version ("rolling", none at all) is not held to any
  // minimum: the engine lets a release whose system version it can't read through.
  if (version.empty() || version.front() < '0' || version.front() > '9') return {};
  unsigned parts[3] = {0, 0, 0};
  const char* at = version.data();
  const char* end = version.data() + version.size();
  for (int i = 0; i < 3 && at < end; ++i) {
    auto [next, error] = std::from_chars(at, end, parts[i]);
    if (error != std::errc()) break;
    at = next;
    if (at == end || *at != '.') break;
    ++at;
  }
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
         std::to_string(parts[2]);
}

std::string localeIdentifier(const QLocale& locale) {
  if (locale.language() == QLocale::C) return "en-US";
  // The script is left out: Traditional Chinese for Taiwan becomes "zh-TW". A locale without a
  // territory gives the language alone.
  std::string identifier = QLocale::languageToCode(locale.language()).toStdString();
  if (locale.territory() != QLocale::AnyTerritory)
    identifier += "-" + QLocale::territoryToCode(locale.territory()).toStdString();
  return identifier;
}
