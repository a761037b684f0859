/*
 * Sets up and observes an engine under test: temporary folders, a configuration, an unreachable
 * backend, and readers for events, threads and files. A test usually makes a folder, derives a
 * configuration from it and builds the engine from that and the fakes. The engine shares the fake
 * installer and process list with the test, which can go on scripting them while the engine runs.
 */
#include "test_engine.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "api/backend.h"

namespace pello::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the string
  // holds the real name only after the call.
  std::string pattern = (base / "pello-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // Errors go into this code because an exception leaving a destructor would end the test process.
  // Cleanup therefore does what it can and stays silent about the rest.
  std::error_code ignored;
  // Tests may leave read-only folders behind; make them removable first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

PelloConfig test_config(const std::filesystem::path& data_dir) {
  PelloConfig config;
  config.apiUrl = "http://127.0.0.1:9";
  config.platform = Platform::linux;
  config.systemVersion = "12.0.0";
  config.locale = "en";
  config.dataDir = data_dir.string();
  config.pelloVersion = "1.0.0";
  // A folder that can never be created: settings changes publish "pello.json", and a
  // test must not write into the real user's handshake folder. Tests of the handshake
  // name their own folder.
  config.handshakeDir = "/dev/null/pello-handshake";
  return config;
}

namespace {

// A backend out of reach: every request fails as the network being down would.
class OfflineBackend final : public api::Backend {
 public:
  // The failure is the awaited result, not an exception, so callers meet it on their normal error
  // path.
  api::Answer<catalog::Catalog> catalog(api::CatalogQuery, std::optional<std::string>) override {
    co_return std::unexpected(offline());
  }
  api::Answer<api::Library> library(std::string) override { co_return std::unexpected(offline()); }
  api::Answer<void> download(std::string, std::filesystem::path, std::uint64_t,
                             std::optional<std::string>, api::Progress, api::Pieces) override {
    co_return std::unexpected(offline());
  }

 private:
  static PelloError offline() { return PelloError::Offline{"the test's backend is unreachable"}; }
};

}  // namespace

std::shared_ptr<api::Backend> offline_backend() { return std::make_shared<OfflineBackend>(); }

engine::Services TestServices::services() const {
  // The fallback is chosen at each call and not stored, so a test may set `backend` at any time
  // before it builds the engine.
  std::shared_ptr<api::Backend> reached = backend ? backend : offline_backend();
  return engine::Services{reached, installer, processes, std::make_shared<SignedOut>()};
}

std::unique_ptr<PelloEngine> make_engine(const PelloConfig& config, const TestServices& fakes) {
  return ffi::Access::with_services(config, fakes.services());
}

std::vector<PelloEvent> drain(PelloEngineProtocol& engine) {
  // A zero timeout means no waiting: the loop ends at the first moment the queue is empty. Events
  // published later by a background thread need another drain.
  std::vector<PelloEvent> out;
  while (auto event = engine.nextEvent(0)) out.push_back(std::move(*event));
  return out;
}

std::vector<PelloEvent> drain(events::EventQueue& queue) {
  std::vector<PelloEvent> out;
  while (auto event = queue.next(0)) out.push_back(std::move(*event));
  return out;
}

std::vector<int> thread_ids() {
  std::vector<int> ids;
  // Each entry under this folder is named after a thread id. Sorting makes two snapshots
  // comparable.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ids.push_back(std::stoi(entry.path().filename().string()));
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::string thread_name(int tid) {
  std::string name = read_text("/proc/self/task/" + std::to_string(tid) + "/comm");
  // The kernel ends the name with a newline. It also keeps at most 15 characters, so a longer
  // thread name comes back cut.
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

std::filesystem::path memory_folder() {
  std::error_code ec;
  // The folder may exist without being writable, for instance in a container, so both are checked
  // before it is preferred.
  if (std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0)
    return "/dev/shm";
  return std::filesystem::temp_directory_path();
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order; sorting lets tests compare against a literal list.
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_text(const std::filesystem::path& path) {
  // A file that can't be opened gives an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  // Replaces earlier content. The parent folder has to exist already.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace pello::testing
