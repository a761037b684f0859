#pragma once
// The kit's log channel.
//
// Entries go to the systemd journal with the channel's subsystem as SYSLOG_IDENTIFIER
// and its category as CATEGORY, or to standard error when no journal takes them. Tests
// put their own sink in place. Control characters in a message reach every sink written
// out (zembrot::escape_controls), so one entry is one line. Nothing secret is ever handed
// to a logger.

#include <memory>
#include <string>
#include <string_view>

namespace zembrot::kit {

enum class LogLevel { debug, info, notice, error, fault };  // notice is the default level

struct LogEntry {
  LogLevel level = LogLevel::notice;
  std::string subsystem;
  std::string category;
  std::string message;
};

class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogEntry& entry) = 0;
};

// The journal, falling back to standard error for an entry the journal refuses.
std::shared_ptr<LogSink> journalLogSink();

// Sends every kit log entry to `sink` from now on; none puts the journal back. For tests.
void setLogSink(std::shared_ptr<LogSink> sink);

class Logger {
 public:
  Logger(std::string subsystem, std::string category)
      : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

  // The kit's one channel: subsystem "com.zembrot.kit", category "ZembrotKit".
  static const Logger& zembrot();

  void log(LogLevel level, std::string_view message) const;
  void log(std::string_view message) const { log(LogLevel::notice, message); }
  void error(std::string_view message) const { log(LogLevel::error, message); }

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

 private:
  std::string subsystem_;
  std::string category_;
};

// The kit's reverse-DNS label: the log channel's subsystem and, followed by a dot, the
// prefix of the default keychain service.
inline constexpr std::string_view kitLabel = "com.zembrot.kit";

}  // namespace zembrot::kit
