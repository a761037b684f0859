// Unpacking a download into the staging folder and proving it is the expected app,
// signed by the expected team.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <variant>
#include <vector>

#include "catalog/enums.h"
#include "error/view.h"
#include "macos/bundle_info.h"
#include "macos/bundle_installer.h"
#include "macos/unpack_tar.h"
#include "system/os.h"
#include "zembrot/atomic_file.h"
#include "zembrot/text.h"

namespace pello::install {
namespace {

namespace fs = std::filesystem;

// ASCII only and independent of the locale; an empty text fails too, so an empty Team ID never
// reaches the requirement.
bool letters_and_digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ok) return false;
  }
  return true;
}

// Failures keep their kind: a tool's error is passed on as it is, a tar archive that can't be
// opened is a storage error, and one that can't be unpacked is a verification error.
std::expected<void, PelloError> unpack(CommandRunner& commands, const fs::path& download,
                                       ArtifactFormat format, const Expected& expected,
                                       const fs::path& unpacked) {
  switch (format) {
    case ArtifactFormat::appZip: {
      auto ran = run_checked(commands, "/usr/bin/ditto",
                             {"-x", "-k", zembrot::lossy_path(download), zembrot::lossy_path(unpacked)});
      if (!ran) return std::unexpected(ran.error());
      return {};
    }
    case ArtifactFormat::appTarGz: {
      UniqueFd archive(::open(download.c_str(), O_RDONLY | O_CLOEXEC));
      if (archive.get() < 0) return std::unexpected(PelloError::storage(zembrot::os_error_text(errno)));
      auto unpacked_tar = unpack_tar_gz(archive.get(), unpacked);
      if (!unpacked_tar)
        return std::unexpected(PelloError::verification("unreadable archive: " + unpacked_tar.error()));
      return {};
    }
    // Formats that supports() turns down end here, should a caller pass one anyway.
    default:
      return std::unexpected(PelloError(PelloError::Unavailable{
          expected.productId,
          std::string(catalog::upper_camel_name(format)) + " isn't a Mac app archive"}));
  }
}

// The ".app" entries right inside `folder` (the extension compared case-sensitively).
std::expected<std::vector<fs::path>, PelloError> apps_in(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::unexpected(PelloError::storage(zembrot::os_error_text(error.value())));
  std::vector<fs::path> apps;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;  // an entry that can't be read is left out
    if (it->path().extension() == ".app") apps.push_back(it->path());
  }
  return apps;
}

}  // namespace

// The first step that fails ends the work: unpack, find the app, match its Info.plist, then ask
// the system's tools about the signature. A failure leaves what was unpacked in the staging
// folder; no Applications folder is touched here.
std::expected<Staged, PelloError> BundleInstaller::stage(const fs::path& download,
                                                         ArtifactFormat format,
                                                         const Expected& expected,
                                                         const fs::path& staging_folder) {
  const fs::path unpacked = staging_folder / "unpacked";
  if (auto made = zembrot::create_directories(unpacked); !made)
    return std::unexpected(error::storage(made.error()));
  if (auto done = unpack(*commands_, download, format, expected, unpacked); !done)
    return std::unexpected(done.error());

  auto apps = apps_in(unpacked);
  if (!apps) return std::unexpected(apps.error());
  // Other files beside the app don't matter, but with no app or with two there is no telling which
  // one is meant.
  if (apps->size() != 1)
    return std::unexpected(PelloError::verification("the archive holds " +
                                                    std::to_string(apps->size()) + " apps, not one"));
  const fs::path& app = apps->front();
  if (auto checked = check_bundle(app, expected); !checked) return std::unexpected(checked.error());

  // A sandbox never runs the system's signature tools, whatever it was given.
  const auto* team = std::get_if<code_signing::required>(&code_signing_);
  // `team` is null when the setting holds another alternative; the signature steps are then
  // skipped and the Info.plist match alone decides.
  if (team && !sandboxed_) {
    // Checked before it goes between the quotes of the requirement, so that the
    // requirement can't be changed by what the configuration holds.
    if (!letters_and_digits(team->identity))
      return std::unexpected(PelloError(PelloError::Config{"the Team ID must be letters and digits"}));
    const std::string app_text = zembrot::lossy_path(app);
    // The leading "=" tells codesign that the text is the requirement itself and not a file's
    // path. For the identity "AB12" it ends in subject.OU] = "AB12", which a bundle signed by
    // another team fails.
    const std::string requirement =
        "=anchor apple generic and certificate leaf[subject.OU] = \"" + team->identity + "\"";
    auto signature = run_checked(*commands_, "/usr/bin/codesign",
                                 {"--verify", "--deep", "--strict", "-R", requirement, app_text});
    if (!signature)
      return std::unexpected(PelloError::verification("code signature: " + signature.error().message()));
    // codesign ties the bundle to its signer, while spctl asks whether the system's policy lets it
    // run, so both have to pass. The quarantine mark is removed only after that.
    auto assessment =
        run_checked(*commands_, "/usr/sbin/spctl", {"--assess", "--type", "execute", app_text});
    if (!assessment)
      return std::unexpected(PelloError::verification("Gatekeeper: " + assessment.error().message()));
    // A quarantine mark that stays only means one more prompt at first launch.
    (void)commands_->run("/usr/bin/xattr", {"-dr", "com.apple.quarantine", app_text});
  }
  // The path still points into the staging folder, which has to last until apply moves the bundle
  // out. The expected version is also the bundle's own, since check_bundle compared the two.
  return Staged{app, expected.version};
}

}  // namespace pello::install
