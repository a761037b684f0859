#include "InterfaceStore.h"

#include <zembrot/atomic_file.h>

#include <QFile>
#include <unistd.h>

#include "Log.h"

namespace fs = std::filesystem;

InterfaceStore::InterfaceStore(const fs::path& directory) : url_(directory / "interface.json") {}

InterfaceState InterfaceStore::load() const {
  auto text = zembrot::read_file(url_);
  if (!text) return {};
  auto state = InterfaceState::decode(*text);
  if (state) return std::move(*state);
  // QFile::rename refuses an existing target, where rename(2) would replace an older
  // corrupt copy that might be the one worth keeping. A refused move leaves the file for
  // the next save to replace.
  fs::path aside = url_;
  aside += ".corrupt";
  QFile::rename(QString::fromStdString(url_.string()), QString::fromStdString(aside.string()));
  return {};
}

void InterfaceStore::save(const InterfaceState& state) const {
  auto fail = [](const zembrot::FileError& error) {
    Log::pello().error("Couldn't save interface.json: " + error.message);
  };
  if (auto made = zembrot::create_directories(url_.parent_path()); !made) return fail(made.error());
  std::string temp = ".interface.json." + std::to_string(::getpid()) + ".tmp";
  if (auto written = zembrot::atomic_write(url_, temp, state.encode()); !written)
    fail(written.error());
}
