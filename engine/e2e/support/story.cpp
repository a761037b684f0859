/*
 * Sets up and tears down the sandbox an end-to-end test runs in, with helpers for files and
 * snapshots. Constructing a Story recreates a folder tree of its own and points the environment at
 * it, so it comes before the engine and the backend start. The demo must then be written before a
 * configuration is built, because the configuration reads the trusted keys from the backend
 * folder.
 */
#include "story.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace pello::e2e {

namespace fs = std::filesystem;

// A file that can't be opened reads as empty text, not as an error, so callers can poll for one
// that doesn't exist yet.
std::string read_file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A final newline adds no empty line: "x\ny\n" gives two entries. A missing file gives none.
std::vector<std::string> file_lines(const fs::path& path) {
  std::vector<std::string> out;
  std::istringstream text(read_file_text(path));
  for (std::string line; std::getline(text, line);) out.push_back(line);
  return out;
}

// The temporary file lies in the target's own folder, so the rename stays on one filesystem and a
// reader finds either the old text or the new, never half of one.
void publish(const fs::path& target, const std::string& text) {
  fs::path next = target.parent_path() / (".next-" + target.filename().string());
  write_file_text(next, text);
  fs::rename(next, target);
}

// The pointer leads into `snapshot` and is good only as long as that object lives unchanged.
const AppView* app_view(const Snapshot& snapshot, const std::string& id) {
  for (const AppView& app : snapshot.apps)
    if (app.id == id) return &app;
  return nullptr;
}

// An app waiting for its user to quit counts as quiet: that state can last as long as the app
// runs.
bool quiet(const Snapshot& snapshot) {
  if (snapshot.updates.checking) return false;
  for (const AppView& app : snapshot.apps)
    if (!std::holds_alternative<activity::idle>(app.activity) &&
        !std::holds_alternative<activity::waitingForQuit>(app.activity))
      return false;
  return true;
}

Story::Story()
    : root(fs::temp_directory_path() / ("pello-e2e-" + std::to_string(::getpid()))),
      backend_dir(root / "backend"),
      home(root / "home"),
      xdg(root / "xdg"),
      handshake(root / "handshake"),
      data(root / "data"),
      stub_log(root / "stub.log"),
      backend_log(root / "backend.log") {
  // An earlier process with the same id may have left its tree behind.
  fs::remove_all(root);
  for (const fs::path& p : {backend_dir, home, xdg, handshake, data}) fs::create_directories(p);
  // The engine's platform services read these; apps it opens inherit the stub's.
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  ::setenv("ZEMBROT_PELLO_DIR", handshake.c_str(), 1);
  ::setenv("ZEMBROT_STUB_LOG", stub_log.c_str(), 1);
  ::setenv("ZEMBROT_STUB_SLEEP", "300", 1);
  // No proxy of the machine between the engine and the loopback backend.
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);
}

// The error code keeps a failed removal from throwing out of the destructor.
Story::~Story() {
  for (pid_t pid : sleepers) ::kill(pid, SIGKILL);
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

void Story::make_demo() const {
  if (zembrot::testing::run_program_quietly({dev_backend_program(), "demo", "--out", backend_dir.string()}) != 0)
    throw std::runtime_error("the development backend couldn't write its demo");
}

std::unique_ptr<zembrot::testing::DevBackendProcess> Story::serve() const {
  return std::make_unique<zembrot::testing::DevBackendProcess>(
      dev_backend_program(), std::vector<std::string>{"--root", backend_dir.string(), "--token", token, "--log",
                                                      backend_log.string()});
}

PelloConfig story_config(const fs::path& root, const std::string& origin) {
  PelloConfig config;
  config.apiUrl = origin;
  config.platform = Platform::linux;
  config.systemVersion = "12.0.0";
  config.locale = "en";
  config.dataDir = (root / "data").string();
  config.handshakeDir = (root / "handshake").string();
  config.pelloVersion = "1.0.0";
  // Parsing throws when the key file is missing, since its text is then empty.
  for (const auto& key : nlohmann::json::parse(read_file_text(root / "backend" / "trusted-keys.json")))
    config.trustedKeys.push_back(UpdateKey{key["productId"], SignatureScheme::minisign, key["publicKey"]});
  return config;
}

PelloConfig Story::config(const std::string& origin) const { return story_config(root, origin); }

fs::path Story::app_file(const std::string& name) const {
  return home / "Applications" / (name + ".AppImage");
}

}  // namespace pello::e2e
