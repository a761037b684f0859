/*
 * Builds AppImages for tests from a stub program and keeps the bytes of each product and version
 * in memory, so a repeated request costs nothing. It also looks at what such programs leave
 * behind: the files packed inside, the lines they log and the child processes nobody has reaped.
 * The process checks read /proc, so this works on Linux only.
 */
#include "support/appimage_fixture.h"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "make_appimage.h"
#include "system/commands.h"
#include "test_engine.h"

namespace pello::test_support {
namespace {

namespace fs = std::filesystem;

std::string run(const std::string& program, const std::vector<std::string>& arguments) {
  install::SystemCommands commands;
  auto ran = commands.run(program, arguments);
  // The first test guards the second, and the message again checks ran before reading its error
  // output.
  if (!ran || !ran->success())
    throw std::runtime_error(program + " failed: " + (ran ? ran->err : std::string("not started")));
  return ran->out;
}

}  // namespace

AppImageFixture::AppImageFixture(fs::path folder) : folder_(std::move(folder)) {
  fs::create_directories(folder_);
}

// Found beside the running test binary, so the working directory doesn't matter.
fs::path AppImageFixture::stub() { return fs::read_symlink("/proc/self/exe").parent_path() / "pello_appimage_stub"; }

std::string AppImageFixture::appimage(const std::string& product, const std::string& version) const {
  // Looking up a new key inserts an empty string, which stands for "not built yet"; if building
  // throws, the next call tries again. The newline keeps pairs such as "ab", "c" and "a", "bc"
  // apart.
  std::string& bytes = made_[product + "\n" + version];
  if (!bytes.empty()) return bytes;
  appimage_fixture::Content content{.identifier = "org.example." + product,
                                    .name = product,
                                    .version = version,
                                    .about_file = "zembrot-fixture.json",
                                    .about = "{\"product\": \"" + product + "\", \"version\": \"" + version + "\"}\n"};
  bytes = appimage_fixture::make_appimage(folder_, stub(), content);
  return bytes;
}

std::string AppImageFixture::list(const std::string& appimage) const {
  fs::path file = folder_ / "listed.AppImage";
  testing::write_text(file, appimage);
  // The squashfs image starts right after the stub, so the stub's size is the offset unsquashfs
  // needs.
  std::string offset = std::to_string(fs::file_size(stub()));
  return run("unsquashfs", {"-o", offset, "-l", file.string()});
}

std::vector<std::string> AppImageFixture::wait_for_log(const fs::path& log, std::size_t lines) {
  std::vector<std::string> out;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Reads at least once and starts over each time, so lines aren't collected twice. After five
  // seconds it returns what the last read found, possibly fewer lines than asked for, so callers
  // must check the size.
  do {
    out.clear();
    std::error_code missing;
    if (fs::exists(log, missing)) {
      std::istringstream text(testing::read_text(log));
      for (std::string line; std::getline(text, line);) out.push_back(line);
      if (out.size() >= lines) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  return out;
}

int AppImageFixture::zombie_children_of(pid_t parent) {
  int zombies = 0;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::string name = entry.path().filename().string();
    // Only the entries of /proc named entirely in digits are processes.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    // A process can end between the listing and this read; it is then skipped.
    try {
      stat = testing::read_text(entry.path() / "stat");
    } catch (...) {
      continue;
    }
    // The command name stands in parentheses and may itself contain spaces or a ")", so the fields
    // are counted from the last one. From "42 (a) b) Z 7" this leaves "Z 7": the state, then the
    // parent's id.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state == "Z") ++zombies;
  }
  return zombies;
}

}  // namespace pello::test_support
