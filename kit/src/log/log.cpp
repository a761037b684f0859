#include "zembrot/kit/log.h"

#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "zembrot/text.h"

namespace zembrot::kit {

namespace {

int priority(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::info: return LOG_INFO;
    case LogLevel::notice: return LOG_NOTICE;
    case LogLevel::error: return LOG_ERR;
    case LogLevel::fault: return LOG_CRIT;
  }
  return LOG_NOTICE;
}

constexpr const char* journalSocket = "/run/systemd/journal/socket";

class JournalSink final : public LogSink {
 public:
  void write(const LogEntry& entry) override {
    // sd_journal_send reports success when there is no journal at all, so look first.
    int sent = ::access(journalSocket, W_OK) != 0 ? -1 : sd_journal_send("MESSAGE=%s", entry.message.c_str(),           //
                               "PRIORITY=%d", priority(entry.level),           //
                               "SYSLOG_IDENTIFIER=%s", entry.subsystem.c_str(),  //
                               "CATEGORY=%s", entry.category.c_str(),           //
                               nullptr);
    if (sent < 0) {
      // No journal (a container, a system without systemd): the terminal still shows it.
      std::lock_guard guard(stderrLock_);
      std::fprintf(stderr, "%s[%s]: %s\n", entry.subsystem.c_str(), entry.category.c_str(),
                   entry.message.c_str());
    }
  }

 private:
  std::mutex stderrLock_;
};

std::mutex sinkLock;
std::shared_ptr<LogSink>& installedSink() {
  static std::shared_ptr<LogSink> sink;
  return sink;
}

std::shared_ptr<LogSink> currentSink() {
  std::lock_guard guard(sinkLock);
  auto& sink = installedSink();
  if (!sink) sink = journalLogSink();
  return sink;
}

}  // namespace

std::shared_ptr<LogSink> journalLogSink() {
  static std::shared_ptr<LogSink> journal = std::make_shared<JournalSink>();
  return journal;
}

void setLogSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard guard(sinkLock);
  installedSink() = std::move(sink);
}

const Logger& Logger::zembrot() {
  static const Logger logger(std::string(kitLabel), "ZembrotKit");
  return logger;
}

// Messages carry text from outside (a server's error description, a file name): written
// out here, once for every sink, it can't start a line of its own in the journal or on the
// terminal, nor move the cursor or change colours there.
void Logger::log(LogLevel level, std::string_view message) const {
  currentSink()->write(LogEntry{level, subsystem_, category_, escape_controls(message)});
}

}  // namespace zembrot::kit
