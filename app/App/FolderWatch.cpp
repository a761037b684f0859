#include "FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>
#include <zembrot/text.h>

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Log.h"

namespace {

// The folders above the watched one whose removal or move takes it along: the ones a
// cleaning tool or a user would act on, short of the home folder itself.
constexpr int levelsAbove = 3;
constexpr int lookTime = 2'000;

constexpr uint32_t entryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
// Only a folder's own fate: what other programs do inside it wakes nothing.
constexpr uint32_t selfEvents = IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

FolderWatch::FolderWatch(std::filesystem::path folder, std::vector<std::string> names,
                         QObject* parent)
    : QObject(parent), folder_(std::move(folder)), names_(std::move(names)) {
  look_.setInterval(lookTime);
  connect(&look_, &QTimer::timeout, this, &FolderWatch::changed);
}

FolderWatch::~FolderWatch() { stop(); }

void FolderWatch::stop() {
  delete std::exchange(notifier_, nullptr);
  if (inotify_ >= 0) ::close(std::exchange(inotify_, -1));
  folderWatch_ = -1;
  look_.stop();
}

void FolderWatch::start() {
  stop();
  inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify_ < 0) {
    fallBack(errno);
    return;
  }
  folderWatch_ = ::inotify_add_watch(inotify_, folder_.c_str(), entryEvents | IN_ONLYDIR);
  if (folderWatch_ < 0) {
    const int error = errno;
    stop();
    // A folder gone since it was made is the owner's to make again, at once.
    if (error == ENOENT || error == ENOTDIR) {
      QMetaObject::invokeMethod(this, &FolderWatch::changed, Qt::QueuedConnection);
      return;
    }
    fallBack(error);
    return;
  }
  std::filesystem::path above = folder_;
  for (int level = 0; level < levelsAbove && above.has_relative_path(); ++level) {
    above = above.parent_path();
    // Without these the folder's own watch still sees the common cases.
    (void)::inotify_add_watch(inotify_, above.c_str(), selfEvents | IN_ONLYDIR);
  }
  notifier_ = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &FolderWatch::read);
}

void FolderWatch::fallBack(int error) {
  if (!std::exchange(toldFallback_, true))
    Log::pello().error("Can't watch " + folder_.string() + ": " + zembrot::os_error_text(error) +
                       "; it is looked at every 2 s instead");
  look_.start();
}

void FolderWatch::read() {
  alignas(inotify_event) char buffer[4096];
  bool concerns = false;
  for (;;) {
    const ssize_t length = ::read(inotify_, buffer, sizeof buffer);
    if (length <= 0) break;
    for (ssize_t at = 0; at < length;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      at += static_cast<ssize_t>(sizeof event + event.len);
      if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED | selfEvents)) {
        concerns = true;
      } else if (event.wd == folderWatch_ && event.len > 0) {
        const std::string_view entry(name, ::strnlen(name, event.len));
        concerns |= std::ranges::find(names_, entry) != names_.end();
      }
    }
  }
  if (concerns) Q_EMIT changed();
}
