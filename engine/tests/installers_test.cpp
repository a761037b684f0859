// Which installer back-end each platform gets, with which folders and signing rules, and
// what the back-ends answer before their operations are written.

#include <gtest/gtest.h>

#include <memory>

#include "appimage/appimage_installer.h"
#include "catalog/catalog.h"
#include "macos/bundle_installer.h"
#include "system/alias_commands.h"
#include "system/platform_installer.h"
#include "windows/msix_installer.h"

namespace pello::install {
namespace {

using std::filesystem::path;
using Paths = std::vector<path>;

// The signing rule each setup starts with. The macOS cases expect it back whole, and the Windows
// case without a sandbox expects its text "TEAM123" as the publisher.
const CodeSigning kTeam = code_signing::required{"TEAM123"};

// A baseline with no sandbox and no XDG_DATA_HOME set here; each test changes only the fields its
// case is about. The folders are only compared as text, so the paths are free to be made up.
InstallerSetup setup(Platform platform) {
  InstallerSetup s;
  s.platform = platform;
  s.data_dir = "/data/Zembrot/Pello";
  s.home = "/home/u";
  // Differs from the allUsers that a macOS sandbox is expected to report, so that case can tell a
  // replaced location from one passed through.
  s.install_location = InstallLocation::currentUser;
  s.code_signing = kTeam;
  return s;
}

// The native strings, so that "/a/" and "/a" would differ.
std::vector<std::string> texts(const Paths& paths) {
  // Keeps the order of the paths, so comparing the result also checks which folder comes first.
  std::vector<std::string> result;
  for (const path& p : paths) result.push_back(p.native());
  return result;
}

TEST(PlatformInstaller, MacosGetsTheBundleInstaller) {
  struct Case {
    const char* why;
    InstallerSetup setup;
    std::vector<std::string> roots;
    CodeSigning code_signing;
    InstallLocation location;
    bool sandboxed;
  };
  InstallerSetup no_home = setup(Platform::macos);
  no_home.home.reset();
  InstallerSetup empty_home = setup(Platform::macos);
  empty_home.home = "";
  InstallerSetup sandbox = setup(Platform::macos);
  sandbox.sandbox_root = "/sb";
  const Case cases[] = {
      {"system folder first, then the home folder's",
       setup(Platform::macos),
       {"/Applications", "/home/u/Applications"},
       kTeam,
       InstallLocation::currentUser,
       false},
      {"without HOME only the system folder",
       no_home,
       {"/Applications"},
       kTeam,
       InstallLocation::currentUser,
       false},
      {"an empty HOME is no home folder",
       empty_home,
       {"/Applications"},
       kTeam,
       InstallLocation::currentUser,
       false},
      {"a sandbox replaces the folders, the signing rule and the location",
       sandbox,
       {"/sb/Applications"},
       code_signing::skip{},
       InstallLocation::allUsers,
       true},
  };
  for (const Case& c : cases) {
    // A new runner for each case: the last check of the loop compares shared pointers, so it
    // passes only if the installer holds this very object and not one of its own.
    auto commands = std::make_shared<SystemCommands>();
    auto installer = platform_installer(c.setup, commands);
    auto* bundle = dynamic_cast<BundleInstaller*>(installer.get());
    // The cast gives null for any other back-end. The assertion leaves the test at once, before
    // the pointer is used below, so the later cases are then not run.
    ASSERT_NE(bundle, nullptr) << c.why;
    EXPECT_EQ(bundle->platform(), Platform::macos);
    EXPECT_EQ(texts(bundle->roots()), c.roots) << c.why;
    EXPECT_EQ(bundle->code_signing(), c.code_signing) << c.why;
    EXPECT_EQ(bundle->location(), c.location) << c.why;
    EXPECT_EQ(bundle->sandboxed(), c.sandboxed) << c.why;
    EXPECT_EQ(bundle->commands(), commands);
  }
}

TEST(PlatformInstaller, WindowsGetsTheMsixInstaller) {
  // An empty publisher means that any publisher is accepted, and an empty sandbox that packages
  // are not kept in a sandbox folder.
  struct Case {
    const char* why;
    InstallerSetup setup;
    std::optional<std::string> publisher;
    std::optional<std::string> sandbox;
  };
  InstallerSetup unsigned_setup = setup(Platform::windows);
  unsigned_setup.code_signing = code_signing::skip{};
  InstallerSetup sandbox = setup(Platform::windows);
  // Still carries kTeam from the baseline. The missing publisher expected for this case therefore
  // comes from the sandbox, not from a skip rule.
  sandbox.sandbox_root = "/sb";
  const Case cases[] = {
      {"the required identity is the publisher", setup(Platform::windows), "TEAM123", std::nullopt},
      {"skip: any publisher", unsigned_setup, std::nullopt, std::nullopt},
      {"a sandbox ignores the identity and keeps packages in its folder", sandbox, std::nullopt,
       "/sb/Apps"},
  };
  for (const Case& c : cases) {
    // No runner is passed here, so the factory supplies one; the checks at the end of the loop
    // look at what it is made of.
    auto installer = platform_installer(c.setup);
    auto* msix = dynamic_cast<MsixInstaller*>(installer.get());
    ASSERT_NE(msix, nullptr) << c.why;
    EXPECT_EQ(msix->platform(), Platform::windows);
    // The data folder plus "packages" in all three cases: a sandbox adds its own folder but does
    // not move this one.
    EXPECT_EQ(msix->packages().native(), "/data/Zembrot/Pello/packages") << c.why;
    EXPECT_EQ(msix->publisher(), c.publisher) << c.why;
    // Turned into text by hand so that a missing folder stays missing and a present one is
    // compared by its native string.
    std::optional<std::string> folder;
    if (msix->sandbox()) folder = msix->sandbox()->native();
    EXPECT_EQ(folder, c.sandbox) << c.why;
    // The given runner, with "tar" started as bsdtar: the packages are zips.
    auto* alias = dynamic_cast<AliasCommands*>(msix->commands().get());
    ASSERT_NE(alias, nullptr) << c.why;
    EXPECT_NE(dynamic_cast<SystemCommands*>(alias->inner().get()), nullptr) << c.why;
  }

  // Through the runner the installer holds, "tar" reads zips and every other program is
  // itself.
  auto installer = platform_installer(setup(Platform::windows));
  // The reference cast throws for a wrong back-end, which also fails the test. The installer must
  // stay alive while this reference to its runner is used.
  auto& commands = *dynamic_cast<MsixInstaller&>(*installer).commands();
  // Starts real programs, so the machine that runs the test needs both bsdtar and sh.
  auto tar = commands.run("tar", {"--version"});
  ASSERT_TRUE(tar);
  EXPECT_TRUE(tar->out.starts_with("bsdtar ")) << tar->out;
  // With no argument after the script, $0 is the name the shell was started under. The output
  // keeps the newline that echo adds, hence "sh\n" below.
  auto sh = commands.run("sh", {"-c", "echo $0"});
  ASSERT_TRUE(sh);
  EXPECT_EQ(sh->out, "sh\n");
}

TEST(PlatformInstaller, LinuxGetsTheAppImageInstaller) {
  // The first three fields go into the setup and the rest are expected answers. The Flatpak roots
  // are in order, the user's before the system's.
  struct Case {
    const char* why;
    std::optional<std::string> home;
    std::optional<std::string> xdg_data_home;
    std::optional<path> sandbox;
    std::string applications;
    std::string data;
    std::vector<std::string> flatpak_roots;
    bool system;
  } cases[] = {
      {"the user's folders",
       "/home/u",
       std::nullopt,
       std::nullopt,
       "/home/u/Applications",
       "/home/u/.local/share",
       {"/home/u/.local/share/flatpak", "/var/lib/flatpak"},
       true},
      {"XDG_DATA_HOME moves the data folder, not the apps",
       "/home/u",
       "/xdg",
       std::nullopt,
       "/home/u/Applications",
       "/xdg",
       {"/xdg/flatpak", "/var/lib/flatpak"},
       true},
      {"an empty XDG_DATA_HOME is ignored",
       "/home/u",
       "",
       std::nullopt,
       "/home/u/Applications",
       "/home/u/.local/share",
       {"/home/u/.local/share/flatpak", "/var/lib/flatpak"},
       true},
      {"a relative XDG_DATA_HOME is ignored",
       "/home/u",
       "rel/data",
       std::nullopt,
       "/home/u/Applications",
       "/home/u/.local/share",
       {"/home/u/.local/share/flatpak", "/var/lib/flatpak"},
       true},
      {"without HOME the root folder stands in",
       std::nullopt,
       std::nullopt,
       std::nullopt,
       "/Applications",
       "/.local/share",
       {"/.local/share/flatpak", "/var/lib/flatpak"},
       true},
      {"an empty HOME counts as unset",
       "",
       std::nullopt,
       std::nullopt,
       "/Applications",
       "/.local/share",
       {"/.local/share/flatpak", "/var/lib/flatpak"},
       true},
      {"a sandbox holds every folder and asks no package manager",
       "/home/u",
       "/xdg",
       "/sb",
       "/sb/Applications",
       "/sb/share",
       {"/sb/share/flatpak"},
       false},
  };
  for (const Case& c : cases) {
    InstallerSetup s = setup(Platform::linux);
    // All three are assigned even when the case leaves them empty; otherwise the "/home/u" of the
    // baseline would stay in the cases without HOME.
    s.home = c.home;
    s.xdg_data_home = c.xdg_data_home;
    s.sandbox_root = c.sandbox;
    auto installer = platform_installer(s);
    auto* appimage = dynamic_cast<AppImageInstaller*>(installer.get());
    ASSERT_NE(appimage, nullptr) << c.why;
    EXPECT_EQ(appimage->platform(), Platform::linux);
    EXPECT_EQ(appimage->applications().native(), c.applications) << c.why;
    EXPECT_EQ(appimage->data().native(), c.data) << c.why;
    // The first root is the data folder plus "flatpak", so "/xdg" gives "/xdg/flatpak". The system
    // root follows it except in a sandbox.
    EXPECT_EQ(texts(appimage->flatpak_roots()), c.flatpak_roots) << c.why;
    EXPECT_EQ(appimage->system(), c.system) << c.why;
  }
}

TEST(Installers, SupportTheirOwnFormatsOnly) {
  constexpr ArtifactFormat formats[] = {
      ArtifactFormat::appZip, ArtifactFormat::appTarGz, ArtifactFormat::dmg,
      ArtifactFormat::pkg,    ArtifactFormat::nsis,     ArtifactFormat::msi,
      ArtifactFormat::msix,   ArtifactFormat::appImage, ArtifactFormat::deb,
      ArtifactFormat::rpm,    ArtifactFormat::unknown};
  // Counts the list above, not the enum: a new format must be added there, and the number raised,
  // before this test covers it.
  static_assert(std::size(formats) == 11);
  struct Case {
    Platform platform;
    std::vector<ArtifactFormat> supported;
  } cases[] = {
      {Platform::macos, {ArtifactFormat::appZip, ArtifactFormat::appTarGz}},
      {Platform::windows, {ArtifactFormat::msix}},
      {Platform::linux, {ArtifactFormat::appImage}},
  };
  for (const Case& c : cases) {
    // A sandbox must not change the formats, so each platform is asked about all 11 twice, 66
    // checks in total.
    for (bool sandboxed : {false, true}) {
      InstallerSetup s = setup(c.platform);
      if (sandboxed) s.sandbox_root = "/sb";
      auto installer = platform_installer(s);
      for (ArtifactFormat format : formats) {
        // A format stands at most once in a supported list, so the count is 0 or 1. For macOS,
        // appTarGz counts 1 and must be supported; dmg counts 0 and must be refused.
        bool expected = std::count(c.supported.begin(), c.supported.end(), format) == 1;
        EXPECT_EQ(installer->supports(format), expected)
            << static_cast<int>(c.platform) << " format " << static_cast<int>(format);
      }
    }
  }
}

TEST(Installers, OnlyTheBundleInstallerKeepsTheInstallLocation) {
  auto macos = platform_installer(setup(Platform::macos));
  auto* bundle = dynamic_cast<BundleInstaller*>(macos.get());
  ASSERT_NE(bundle, nullptr);
  // Both values set here differ from the currentUser of the baseline, so an ignored call would
  // show, and the second shows that a location can be replaced again.
  macos->set_install_location(InstallLocation::allUsers);
  EXPECT_EQ(bundle->location(), InstallLocation::allUsers);
  // Read back as automatic: the installer keeps the choice itself and does not turn it into one of
  // the other two.
  macos->set_install_location(InstallLocation::automatic);
  EXPECT_EQ(bundle->location(), InstallLocation::automatic);

  // The others take the call and change nothing of their configuration.
  auto windows = platform_installer(setup(Platform::windows));
  windows->set_install_location(InstallLocation::allUsers);
  EXPECT_EQ(dynamic_cast<MsixInstaller&>(*windows).packages().native(),
            "/data/Zembrot/Pello/packages");
  auto linux_installer = platform_installer(setup(Platform::linux));
  linux_installer->set_install_location(InstallLocation::allUsers);
  EXPECT_EQ(dynamic_cast<AppImageInstaller&>(*linux_installer).applications().native(),
            "/home/u/Applications");
}

}  // namespace
}  // namespace pello::install
