// The platform's services: the API address and user agent checks as construction
// reports them, and what the environment, the settings file and the configuration give
// the installer back-end of each platform.

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "api/http_backend.h"
#include "appimage/appimage_installer.h"
#include "macos/bundle_installer.h"
#include "platform/services.h"
#include "system/processes.h"
#include "test_engine.h"
#include "windows/msix_installer.h"

namespace pello {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::thrown_by;
using Environment = std::map<std::string, std::string>;

// The comma depends on the text so far being non-empty, so the first path gets none: /a and /b
// give "[/a,/b]", and an empty list gives "[]".
std::string join(const std::vector<fs::path>& paths) {
  std::string out;
  for (const fs::path& p : paths) out += (out.empty() ? "" : ",") + p.native();
  return "[" + out + "]";
}

// get_if gives null when the variant holds another alternative, and anything but a required
// identity reads as "skip". An identity of TEAM gives "required:TEAM".
std::string signing(const CodeSigning& code_signing) {
  if (auto* required = std::get_if<code_signing::required>(&code_signing))
    return "required:" + required->identity;
  return "skip";
}

// One line naming the back-end and everything it was configured with.
std::string describe(install::Installer& installer) {
  // The concrete type is found by casting, and each back-end prints its own fields, so a test can
  // compare one string. The location appears as its enum number and booleans as 0 or 1, which is
  // why the expected texts are built with to_string. Optional values that are unset print as
  // "none".
  std::ostringstream out;
  if (auto* bundle = dynamic_cast<install::BundleInstaller*>(&installer)) {
    out << "bundle roots=" << join(bundle->roots()) << " signing=" << signing(bundle->code_signing())
        << " location=" << static_cast<int>(bundle->location()) << " sandboxed=" << bundle->sandboxed();
  } else if (auto* msix = dynamic_cast<install::MsixInstaller*>(&installer)) {
    out << "msix packages=" << msix->packages().native()
        << " publisher=" << msix->publisher().value_or("none")
        << " sandbox=" << (msix->sandbox() ? msix->sandbox()->native() : "none");
  } else if (auto* appimage = dynamic_cast<install::AppImageInstaller*>(&installer)) {
    out << "appimage apps=" << appimage->applications().native()
        << " data=" << appimage->data().native() << " flatpak=" << join(appimage->flatpak_roots())
        << " system=" << appimage->system();
  } else {
    out << "another installer";
  }
  return out.str();
}

// Every test gets a fresh temporary folder. The data directory is only a path inside it and isn't
// created here, so a test can check whether construction made it, and a test that needs a file
// there must create the directory first.
class ServicesTest : public ::testing::Test {
 protected:
  // The fixed version makes the user agent predictable: 1.2.3 on Linux becomes "Zembrot/1.2.3
  // (linux)".
  engine::EngineConfig config(Platform platform) const {
    PelloConfig c = testing::test_config(data);
    c.platform = platform;
    c.pelloVersion = "1.2.3";
    return engine::engine_config(c);
  }

  static api::ClientOptions with_environment(Environment environment) {
    api::ClientOptions options;
    // The lookup owns a copy of the map, so it stays valid after this function returns. A missing
    // name gives no value, which is different from a name set to an empty string; the HOME cases
    // below rely on that.
    options.environment = [environment](std::string_view name) -> std::optional<std::string> {
      auto found = environment.find(std::string(name));
      if (found == environment.end()) return std::nullopt;
      return found->second;
    };
    return options;
  }

  engine::Services build(Platform platform, std::optional<std::string> sandbox,
                         Environment environment = {{"HOME", "/home/u"}},
                         CodeSigning code_signing = code_signing::required{"TEAM"}) const {
    auto services = platform::services_with(config(platform), code_signing, sandbox,
                                            with_environment(std::move(environment)));
    // A refusal becomes an exception, which fails a test that expected services. Tests about
    // refusals call services_with themselves and look at the error.
    if (!services) throw services.error();
    return std::move(*services);
  }

  TempDir dir;
  // Must stay below the temporary folder, because members are initialised in declaration order and
  // this one reads the other's path.
  fs::path data = dir.path() / "data";
};

TEST_F(ServicesTest, ConstructionRefusesAnApiAddressItMayNotUse) {
  const std::string refused = "the API URL must be https (or http on localhost)";
  // These are near misses: another address in the 127 block, localhost with a trailing dot, an
  // IPv6 address one above loopback, a scheme other than http, and http in capitals, which is
  // still http.
  for (const char* url : {"http://example.com", "http://127.0.0.2", "http://localhost.",
                          "ftp://localhost", "http://[::2]/", "HTTP://example.com"}) {
    SCOPED_TRACE(url);
    PelloConfig c = testing::test_config(data);
    c.apiUrl = url;
    EXPECT_EQ(thrown_by<PelloError::Config>([&] { PelloEngine e(c); }).message, refused);
  }
  PelloConfig c = testing::test_config(data);
  c.apiUrl = "/just/a/path";
  // Text without a scheme or host fails with a different message from a well-formed but forbidden
  // address. Only its prefix is compared.
  EXPECT_TRUE(thrown_by<PelloError::Config>([&] { PelloEngine e(c); }).message.starts_with("API URL: "));
  // Nothing was built on a refused address, not even the data directory.
  EXPECT_FALSE(fs::exists(data));
}

TEST_F(ServicesTest, ConstructionAcceptsHttpsAndTheLoopbackHost) {
  for (const char* url : {"https://x", "http://127.0.0.1:8080", "http://[::1]/", "http://LOCALHOST",
                          "http://127.1", "http://[0:0:0:0:0:0:0:1]", "http://localhost:1/base/?k=v"}) {
    SCOPED_TRACE(url);
    PelloConfig c = testing::test_config(data);
    c.apiUrl = url;
    EXPECT_NO_THROW(PelloEngine e(c));
  }
}

TEST_F(ServicesTest, AVersionThatCannotGoIntoTheUserAgentIsRefused) {
  // Line breaks and other control characters are refused, since they can't stand in a header
  // value. A tab and text outside ASCII are accepted.
  for (auto [version, accepted] : {std::pair{"1.0\n", false}, {"1.0\r", false}, {"1.0\x7f", false},
                                   {"1.0\x01", false}, {"1.0\t(tab)", true}, {"1.0 é", true}}) {
    SCOPED_TRACE(version);
    PelloConfig c = testing::test_config(data);
    c.pelloVersion = version;
    if (accepted)
      EXPECT_NO_THROW(PelloEngine e(c));
    else
      EXPECT_THROW(PelloEngine e(c), PelloError);
  }
  // The loop accepts any PelloError. This repeats one refused version to pin down that it is the
  // configuration kind and carries a message.
  PelloConfig c = testing::test_config(data);
  c.pelloVersion = "1.0\n";
  auto error = thrown_by<PelloError::Config>([&] { PelloEngine e(c); });
  EXPECT_FALSE(error.message.empty());
}

TEST_F(ServicesTest, TheBackendNamesThePlatformInItsUserAgent) {
  for (auto [platform, agent] : {std::pair{Platform::macos, "Zembrot/1.2.3 (macos)"},
                                 {Platform::windows, "Zembrot/1.2.3 (windows)"},
                                 {Platform::linux, "Zembrot/1.2.3 (linux)"}}) {
    engine::Services services = build(platform, std::nullopt);
    auto* backend = dynamic_cast<api::HttpBackend*>(services.backend.get());
    // Stops the test here if the back-end has another type, because the lines below dereference
    // the pointer. The services object still owns the back-end.
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->api_client().settings().user_agent, agent);
    EXPECT_EQ(backend->download_client().settings().user_agent, agent);
    // Downloads may take long; only API calls have a time limit of their own.
    EXPECT_TRUE(backend->api_client().settings().total_timeout.has_value());
    EXPECT_FALSE(backend->download_client().settings().total_timeout.has_value());
    EXPECT_NE(dynamic_cast<install::SystemProcesses*>(services.processes.get()), nullptr);
    EXPECT_NE(dynamic_cast<SignedOut*>(services.account.get()), nullptr);
  }
}

TEST_F(ServicesTest, EachPlatformGetsItsInstallerConfigured) {
  // The user's install location comes from the settings file.
  fs::create_directories(data);
  // Only the macOS cases without a sandbox show this value. With a sandbox the location is
  // expected to be allUsers in spite of the file.
  testing::write_text(data / "settings.json", R"({"installLocation": "currentUser"})");
  const std::string sb = (dir.path() / "sb").native();
  const std::string d = data.native();
  const int current_user = static_cast<int>(InstallLocation::currentUser);
  const int all_users = static_cast<int>(InstallLocation::allUsers);
  struct Case {
    Platform platform;
    std::optional<std::string> sandbox;
    Environment environment;
    std::string expected;
  };
  // Without HOME, macOS loses the per-user root, while Linux builds its paths from "/". A relative
  // XDG_DATA_HOME is ignored in favour of .local/share under HOME. A sandbox replaces the system
  // locations on macOS and Linux and drops the signing requirement on macOS and Windows, but
  // Windows keeps its packages in the data directory either way.
  const Case cases[] = {
      {Platform::macos, std::nullopt, {{"HOME", "/home/u"}},
       "bundle roots=[/Applications,/home/u/Applications] signing=required:TEAM location=" +
           std::to_string(current_user) + " sandboxed=0"},
      {Platform::macos, std::nullopt, {},
       "bundle roots=[/Applications] signing=required:TEAM location=" + std::to_string(current_user) +
           " sandboxed=0"},
      {Platform::macos, sb, {{"HOME", "/home/u"}},
       "bundle roots=[" + sb + "/Applications] signing=skip location=" + std::to_string(all_users) +
           " sandboxed=1"},
      {Platform::windows, std::nullopt, {{"HOME", "/home/u"}},
       "msix packages=" + d + "/packages publisher=TEAM sandbox=none"},
      {Platform::windows, sb, {{"HOME", "/home/u"}},
       "msix packages=" + d + "/packages publisher=none sandbox=" + sb + "/Apps"},
      {Platform::linux, std::nullopt, {{"HOME", "/home/u"}},
       "appimage apps=/home/u/Applications data=/home/u/.local/share "
       "flatpak=[/home/u/.local/share/flatpak,/var/lib/flatpak] system=1"},
      {Platform::linux, std::nullopt, {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/xdg"}},
       "appimage apps=/home/u/Applications data=/xdg flatpak=[/xdg/flatpak,/var/lib/flatpak] system=1"},
      {Platform::linux, std::nullopt, {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "xdg"}},
       "appimage apps=/home/u/Applications data=/home/u/.local/share "
       "flatpak=[/home/u/.local/share/flatpak,/var/lib/flatpak] system=1"},
      {Platform::linux, std::nullopt, {},
       "appimage apps=/Applications data=/.local/share flatpak=[/.local/share/flatpak,/var/lib/flatpak] "
       "system=1"},
      {Platform::linux, sb, {{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/xdg"}},
       "appimage apps=" + sb + "/Applications data=" + sb + "/share flatpak=[" + sb +
           "/share/flatpak] system=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // The signing requirement is left at its default, TEAM, in every case, so "skip" or "none" in
    // a result comes from the sandbox.
    engine::Services services = build(c.platform, c.sandbox, c.environment);
    ASSERT_NE(services.installer, nullptr);
    EXPECT_EQ(services.installer->platform(), c.platform);
    EXPECT_EQ(describe(*services.installer), c.expected);
  }
  // Building the services wrote nothing.
  EXPECT_EQ(testing::read_text(data / "settings.json"), R"({"installLocation": "currentUser"})");
}

TEST_F(ServicesTest, ARelativeOrEmptyHomeIsRefusedWhereTheInstallerUsesIt) {
  const std::string sb = (dir.path() / "sb").native();
  struct Case {
    Platform platform;
    std::optional<std::string> sandbox;
    std::optional<std::string> home;  // none: unset
    bool refused;
  } cases[] = {
      {Platform::linux, std::nullopt, "home/u", true},
      {Platform::linux, std::nullopt, "", true},
      {Platform::linux, std::nullopt, ".", true},
      {Platform::macos, std::nullopt, "home/u", true},
      {Platform::windows, std::nullopt, "", false},  // its packages live in the data directory
      {Platform::linux, std::nullopt, "/home/u", false},
      {Platform::linux, std::nullopt, std::nullopt, false},
      {Platform::linux, sb, "home/u", false},  // a sandbox never uses HOME
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.home.value_or("unset"));
    Environment environment;
    // An unset HOME is left out of the map instead of being stored as empty, because the two have
    // opposite outcomes on Linux: unset is accepted and empty is refused.
    if (c.home) environment["HOME"] = *c.home;
    // Called directly because build would throw the error that is examined here.
    auto services = platform::services_with(config(c.platform), code_signing::skip{}, c.sandbox,
                                            with_environment(environment));
    EXPECT_EQ(services.has_value(), !c.refused);
    if (!services) {
      EXPECT_EQ(services.error(), PelloError(PelloError::Config{"HOME must be an absolute path"}));
    }
  }
}

TEST_F(ServicesTest, EachInstallerSupportsItsOwnFormatsOnly) {
  const std::map<Platform, std::set<ArtifactFormat>> supported = {
      {Platform::macos, {ArtifactFormat::appZip, ArtifactFormat::appTarGz}},
      {Platform::windows, {ArtifactFormat::msix}},
      {Platform::linux, {ArtifactFormat::appImage}},
  };
  for (const auto& [platform, formats] : supported) {
    engine::Services services = build(platform, std::nullopt);
    // Walks the enum by number, so it relies on the values running from 0 without gaps and on
    // unknown being the last. Unknown itself is included, and no platform may support it.
    for (int n = 0; n <= static_cast<int>(ArtifactFormat::unknown); ++n) {
      auto format = static_cast<ArtifactFormat>(n);
      EXPECT_EQ(services.installer->supports(format), formats.contains(format))
          << static_cast<int>(platform) << " " << n;
    }
  }
}

TEST_F(ServicesTest, ANewInstallLocationReachesTheBundleInstaller) {
  PelloConfig c = testing::test_config(data);
  c.platform = Platform::macos;
  PelloEngine e(c);
  // The cast to a reference throws if the engine picked another back-end. The reference stays
  // bound to the engine's own installer, so the second location check shows that the existing
  // object was updated, not a replacement.
  auto& bundle = dynamic_cast<install::BundleInstaller&>(*ffi::Access::engine(e).inner().installer);
  // No settings file exists yet, so this is the default location.
  EXPECT_EQ(bundle.location(), InstallLocation::automatic);
  PelloSettings settings;
  settings.installLocation = InstallLocation::allUsers;
  e.setSettings(settings);
  EXPECT_EQ(bundle.location(), InstallLocation::allUsers);
}

}  // namespace
}  // namespace pello
