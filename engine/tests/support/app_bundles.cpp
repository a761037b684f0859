/*
 * Makes small app bundles on disk and packs them with external tools. The map from app_keys is in
 * the form xml_plist takes, and the resulting text is what make_bundle writes as Info.plist beside
 * a shell script that acts as the program. tar_gz goes through run_tool, so a failing archiver
 * ends in an exception instead of a missing archive.
 */
#include "app_bundles.h"

#include <fstream>
#include <stdexcept>

#include "system/commands.h"

namespace pello::test_support {

namespace fs = std::filesystem;

std::string xml_plist(const std::map<std::string, std::string>& strings) {
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\">\n<dict>\n";
  // Keys and values go in unescaped, so they must not contain XML markup such as & or <. The map
  // yields them in key order.
  for (const auto& [key, value] : strings)
    text += "  <key>" + key + "</key>\n  <string>" + value + "</string>\n";
  return text + "</dict>\n</plist>\n";
}

std::map<std::string, std::string> app_keys(const std::string& identifier,
                                            const std::string& version) {
  // The executable's name has to stay the same as the script that make_bundle creates under
  // Contents/MacOS.
  return {{"CFBundleIdentifier", identifier},
          {"CFBundleShortVersionString", version},
          {"CFBundleExecutable", "run"}};
}

void make_bundle(const fs::path& bundle, const std::string& info_plist, const fs::path& marker) {
  fs::create_directories(bundle / "Contents" / "MacOS");
  std::ofstream(bundle / "Contents" / "Info.plist", std::ios::binary) << info_plist;
  fs::path program = bundle / "Contents" / "MacOS" / "run";
  {
    // The inner scope closes the script, so it is complete on disk before it is made executable.
    std::ofstream out(program);
    out << "#!/bin/sh\n";
    // The id is written to a side file and then renamed, so whoever waits for the marker never
    // finds it empty. The quoting allows spaces in the path but not a single quote.
    if (!marker.empty())
      out << "echo $$ > '" << marker.native() << ".tmp' && mv '" << marker.native() << ".tmp' '"
          << marker.native() << "'\n";
  }
  fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
}

void run_tool(const std::string& program, const std::vector<std::string>& arguments) {
  install::SystemCommands commands;
  auto output = commands.run(program, arguments);
  // A tool that couldn't be started and one that ran but failed are reported apart; only the
  // second has error output to show.
  if (!output) throw std::runtime_error("couldn't run " + program + ": " + output.error().message());
  if (!output->success()) throw std::runtime_error(program + " failed: " + output->err);
}

void tar_gz(const fs::path& archive, const fs::path& folder, const std::vector<std::string>& names) {
  // -C comes before the names because tar resolves the names after it against that folder.
  std::vector<std::string> arguments{"-czf", archive.native(), "-C", folder.native()};
  arguments.insert(arguments.end(), names.begin(), names.end());
  run_tool("tar", arguments);
}

install::Expected notes(const std::string& version) {
  install::Expected expected;
  expected.productId = "notes";
  expected.name = "Notes";
  expected.identifier = "com.example.notes";
  expected.version = version;
  return expected;
}

}  // namespace pello::test_support
