#pragma once
// The running application as a bundle: its identifier, its Info.plist and where it lies.
// `AppBundle` is the real one; tests use their own.

#include <zembrot/kit/property_list.h>

#include <algorithm>

#include <filesystem>
#include <optional>
#include <string>

class Bundle {
 public:
  virtual ~Bundle() = default;
  // Info "CFBundleIdentifier" when it is text.
  std::optional<std::string> identifier() const;
  // The Info.plist dictionary; empty when there is none.
  virtual const zembrot::kit::PropertyListDictionary& info() const = 0;
  // Where the application lies: the AppImage, or the installation prefix.
  virtual std::filesystem::path path() const = 0;
  // False while the program runs from its build tree (no notifications, no self-update).
  virtual bool isAppBundle() const = 0;
  // The folder of the shipped resources (Info.plist, the licences); none when unknown.
  virtual std::optional<std::filesystem::path> resourceFolder() const { return std::nullopt; }

  // Info's text value for the key; none when it is missing or of another type.
  std::optional<std::string> infoString(std::string_view key) const;
};

class AppBundle final : public Bundle {
 public:
  // `executable` is the program's own path; `environment` gives $APPIMAGE.
  AppBundle(const std::filesystem::path& executable, std::optional<std::string> appImage);

  const zembrot::kit::PropertyListDictionary& info() const override { return info_; }
  std::filesystem::path path() const override { return path_; }
  bool isAppBundle() const override { return isAppBundle_; }
  std::optional<std::filesystem::path> resourceFolder() const override {
    return infoPlistPath_.parent_path();
  }
  const std::filesystem::path& infoPlistPath() const { return infoPlistPath_; }

 private:
  std::filesystem::path infoPlistPath_;
  zembrot::kit::PropertyListDictionary info_;
  std::filesystem::path path_;
  bool isAppBundle_ = false;
};
