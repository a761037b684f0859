/*
 * Reads text values out of the Info.plist dictionary and works out, from the executable's path or
 * the AppImage's, where the application lies and whether it counts as an installed one.
 */
#include "Bundle.h"

namespace fs = std::filesystem;

std::optional<std::string> Bundle::identifier() const { return infoString("CFBundleIdentifier"); }

std::optional<std::string> Bundle::infoString(std::string_view key) const {
  const auto& dictionary = info();
  auto found = dictionary.find(key);
  if (found == dictionary.end()) return std::nullopt;
  if (const std::string* text = found->second.string()) return *text;
  return std::nullopt;
}

namespace {

// Compares whole path components: for the folder /w/build, /w/build/bin/x is inside, while
// /w/build2/x differs at build2 and is not. The folder itself counts as inside.
bool isInside(const fs::path& path, const fs::path& folder) {
  auto [end, _] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return end == folder.end();
}

}  // namespace

AppBundle::AppBundle(const fs::path& executable, std::optional<std::string> appImage) {
  // bin/zembrot-pello beside share/zembrot-pello/Info.plist, in the build tree as installed.
  fs::path prefix = executable.parent_path().parent_path();
  infoPlistPath_ = prefix / "share" / "zembrot-pello" / "Info.plist";
  info_ = zembrot::kit::readInfoPlist(infoPlistPath_);
  // An AppImage counts as a bundle wherever it lies; an empty value is treated as none.
  if (appImage && !appImage->empty()) {
    path_ = *appImage;
    isAppBundle_ = true;
  } else {
    path_ = prefix;
    std::error_code error;
    fs::path buildDir = fs::weakly_canonical(ZEMBROT_PELLO_BUILD_DIR, error);
    fs::path here = fs::weakly_canonical(executable, error);
    isAppBundle_ = !isInside(here, buildDir);
  }
}
