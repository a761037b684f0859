// Starting an installed app in a sandbox never runs a program outside it: the program
// its own files name is followed through every symbolic link, for app bundles and MSIX
// package folders alike, on real folders with real children.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "macos/bundle_installer.h"
#include "support/app_bundles.h"
#include "support/eventually.h"
#include "test_engine.h"
#include "windows/msix_installer.h"

namespace pello::install {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// A script that writes `word` to `marker` when it runs.
void script(const fs::path& path, const fs::path& marker, const std::string& word) {
  fs::create_directories(path.parent_path());
  // The redirection creates its file before anything is in it, so the script writes to a ".tmp"
  // name and renames it. The marker thus appears with its whole content, and a test that waits for
  // it to exist can read it at once.
  write_text(path, "#!/bin/sh\necho " + word + " > '" + marker.string() + ".tmp' && mv '" + marker.string() +
                       ".tmp' '" + marker.string() + "'\n");
  ::chmod(path.c_str(), 0755);
}

// Every layout is tried on a new bundle and a new MSIX folder. A program that resolves outside the
// app must be refused with the installer's own message, and one that stays inside must run.
TEST(LaunchConfinement, AProgramLinkedOutsideTheAppIsNeverStarted) {
  enum class Kind { bundle, msix };
  struct Case {
    const char* why;
    // Puts the program in place, given the app's folder, the program's path in it and a
    // folder outside holding "run", a script that reports "outside".
    std::function<void(const fs::path& app, const fs::path& program, const fs::path& outside)> lay_out;
    bool started;  // the app's own program ran
  } layouts[] = {
      {"a link to a program outside",
       [](auto&, auto& program, auto& outside) {
         // create_symlink fails on a path that exists, so the script placed there has to go first.
         fs::remove(program);
         fs::create_symlink(outside / "run", program);
       },
       false},
      {"a relative link climbing out",
       [](auto&, auto& program, auto& outside) {
         fs::remove(program);
         // A relative target is resolved from the folder holding the link, hence the path is
         // computed from the program's parent. In the bundle, Contents/MacOS/run becomes a link to
         // ../../../../outside/run.
         fs::create_symlink(fs::relative(outside / "run", program.parent_path()), program);
       },
       false},
      {"a link to a missing program outside",
       [](auto&, auto& program, auto& outside) {
         fs::remove(program);
         // Nothing could run here, but a dangling link must end in the same refusal as a working
         // one.
         fs::create_symlink(outside / "missing", program);
       },
       false},
      {"the program's folder linked outside",
       [](auto&, auto& program, auto& outside) {
         fs::rename(program.parent_path(), program.parent_path().string() + ".old");
         // The program's own name is no link in this case; only following the link of its folder
         // shows where it leads.
         fs::create_symlink(outside, program.parent_path());
       },
       false},
      {"a link to a program inside the app",
       [](auto& app, auto& program, auto&) {
         // Links as such are allowed: the script moves to the top of the app, and the bundle's
         // program becomes a link to ../../real.
         fs::rename(program, app / "real");
         fs::create_symlink(fs::relative(app / "real", program.parent_path()), program);
       },
       true},
  };
  for (Kind kind : {Kind::bundle, Kind::msix}) {
    for (const Case& c : layouts) {
      SCOPED_TRACE(std::string(kind == Kind::bundle ? "bundle: " : "msix: ") + c.why);
      // A new folder for each case, so a marker left by an earlier one can't be mistaken for this
      // one's.
      TempDir dir;
      const fs::path marker = dir.path() / "marker";
      const fs::path outside = dir.path() / "outside";
      script(outside / "run", marker, "outside");
      std::shared_ptr<Installer> installer;
      fs::path app, program;
      std::string refusal;
      if (kind == Kind::bundle) {
        app = dir.path() / "Applications" / "Notes.app";
        program = app / "Contents" / "MacOS" / "run";
        test_support::make_bundle(app, test_support::xml_plist(test_support::app_keys("com.example.notes", "1.0")));
        installer = std::make_shared<BundleInstaller>(std::vector{app.parent_path()}, code_signing::skip{},
                                                      std::make_shared<SystemCommands>(), InstallLocation::allUsers,
                                                      true);
        refusal = "the app names no executable";
      } else {
        app = dir.path() / "sandbox" / "Apps" / "Zembrot.Notes";
        program = app / "bin" / "run.sh";
        fs::create_directories(app);
        // The manifest names its executable relative to the package folder, so it has to agree
        // with `program` above.
        write_text(app / "AppxManifest.xml",
                   R"(<Package><Identity Name="Zembrot.Notes" Version="1.0.0.0"/>)"
                   R"(<Applications><Application Id="App" Executable="bin/run.sh"/></Applications></Package>)");
        installer = std::make_shared<MsixInstaller>(dir.path() / "packages", std::nullopt, app.parent_path(),
                                                    std::make_shared<SystemCommands>());
        refusal = "the package names no executable";
      }
      // The script must be in place before lay_out runs, because the layouts remove or rename it.
      script(program, marker, "inside");
      c.lay_out(app, program, outside);
      Installation installed{"notes", kind == Kind::bundle ? "com.example.notes" : "Zembrot.Notes", "1.0", app,
                             std::nullopt, true, InstallSource::direct};
      auto launched = installer->launch(installed);
      if (!c.started) {
        ASSERT_FALSE(launched);
        EXPECT_EQ(launched.error(), PelloError::install(refusal));
        EXPECT_FALSE(fs::exists(marker));  // refused before anything was started
        continue;
      }
      ASSERT_TRUE(launched) << launched.error().message();
      // The program runs as a separate process and may not have written anything yet when launch
      // returns, so the marker is waited for.
      ASSERT_TRUE(pello::testing::eventually([&] { return fs::exists(marker); }));
      // The word tells which script ran, as both write to the same marker; the line break comes
      // from echo.
      EXPECT_EQ(read_text(marker), "inside\n");
    }
  }
}

}  // namespace
}  // namespace pello::install
