#pragma once
// The login item: an XDG autostart entry, "com.zembrot.Pello.desktop" in the user's
// autostart folder, that starts the program with "--launched-at-login".

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "XdgPaths.h"

namespace LaunchAtLogin {

// The login item's state as the screens show it.
enum class State { on, off, needsApproval, unavailable };

// What the autostart folder says about our entry. `stale`: an entry that is switched on
// but starts another program (this one was moved since it was written).
enum class Status { notRegistered, enabled, notFound, stale };

inline constexpr const char* launchedAtLoginFlag = "--launched-at-login";

// Where the entry lives and what it starts.
struct Context {
  EnvironmentMap environment;
  std::filesystem::path home;
  // The program to start: the AppImage, else the running executable; none when unknown.
  std::optional<std::filesystem::path> program;

  // This process's environment, home and program.
  static Context current();
};

// $XDG_CONFIG_HOME when it is absolute, else HOME/.config; then autostart/<entry>.
std::filesystem::path entryPath(const Context& context);

// Not registered when there is no entry or it is switched off (Hidden=true,
// X-GNOME-Autostart-enabled=false); not found when there is no program to start; stale
// when the entry's Exec starts another program than the context's.
Status status(const Context& context);

// Brings the entry in line with `enabled`: a missing, switched-off or stale entry is
// (re)written for on, and an entry of ours, stale or not, is removed for off. A sandboxed
// copy only logs. Failures are logged, never reported to the caller.
void apply(bool enabled, bool sandboxed, const Context& context = Context::current());

// The Exec value that starts `program` with the login flag, quoted by the desktop entry
// rules and escaped as a desktop entry string.
std::string execValue(const std::filesystem::path& program);

// The program an Exec value starts (its first argument, unquoted and unescaped); none
// when the value is empty or its quoting is broken.
std::optional<std::string> execProgram(const std::string& value);

// Whether this launch came from the autostart entry.
bool launchedAtLogin(const std::vector<std::string>& arguments);
bool launchedAtLogin();

}  // namespace LaunchAtLogin
