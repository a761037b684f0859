/*
 * Writes, checks and removes the autostart entry, and tells from the arguments whether the entry
 * started this process. A `Context` supplies the environment, home and program; entryPath()
 * derives the file from it, status() compares that file with the program, and apply() asks
 * status() first and touches the disk only when the answer differs from what is wanted. Nothing is
 * cached: the file itself is the state. Writing quotes the path and then escapes it, and reading
 * undoes the two in reverse, so a change to one direction needs its counterpart in the other.
 */
#include "LaunchAtLogin.h"

#include <zembrot/atomic_file.h>
#include <zembrot/text.h>

#include <QCoreApplication>
#include <QDir>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>
#include <unistd.h>

#include "AppIdentity.h"
#include "Log.h"

namespace fs = std::filesystem;

namespace LaunchAtLogin {

namespace {

// One Exec argument: quoted when it holds a reserved character, with `"`, `` ` ``, `$`
// and `\` escaped inside the quotes; then "%" doubled, since "%" starts a field code.
std::string quoteArgument(const std::string& argument) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string quoted;
  // An empty argument needs quotes too, or it would disappear between the spaces.
  const bool needsQuotes =
      argument.empty() || argument.find_first_of(reserved) != std::string::npos;
  if (needsQuotes) quoted += '"';
  for (char c : argument) {
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) quoted += '\\';
    quoted += c;
    // Doubled with or without quotes: "%" isn't in the reserved set, so /opt/50% becomes /opt/50%%
    // and stays unquoted.
    if (c == '%') quoted += '%';
  }
  if (needsQuotes) quoted += '"';
  return quoted;
}

// The string escapes every desktop entry value goes through before the Exec rules.
std::string escapeString(const std::string& value) {
  // Runs on text that is already quoted, so the backslashes added there are doubled: a "$" in the
  // path is `\$` after quoting and `\\$` in the file.
  std::string escaped;
  for (char c : value) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '\n': escaped += "\\n"; break;
      case '\t': escaped += "\\t"; break;
      case '\r': escaped += "\\r"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string trim(std::string text) {
  // Takes an unsigned char because std::isspace is undefined for negative values, which the bytes
  // of non-ASCII text can be where char is signed.
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
  text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
  return text;
}

// What the entry's main group says: whether it is switched off, and its Exec value as
// written (string escapes still in).
struct EntryFacts {
  bool switchedOff = false;
  std::optional<std::string> exec;
};

EntryFacts readEntry(std::istream& in) {
  EntryFacts facts;
  std::string line;
  bool inMain = false;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // Other groups can hold keys of the same names, such as the Exec of a desktop action, so
      // only lines under this header count.
      inMain = line == "[Desktop Entry]";
      continue;
    }
    if (!inMain) continue;
    auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    // Splits at the first "=", so the value may contain more of them, as a path can.
    std::string key = trim(line.substr(0, equals)), value = trim(line.substr(equals + 1));
    // Either key is enough to switch the entry off, and no later line switches it on again.
    if (key == "Hidden" && value == "true") facts.switchedOff = true;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") facts.switchedOff = true;
    if (key == "Exec" && !facts.exec) facts.exec = value;
  }
  return facts;
}

// The string escapes of a desktop entry value undone.
std::string unescapeString(const std::string& value) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash with nothing after it is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    switch (value[++i]) {
      case 's': text += ' '; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      // Covers `\\`, which gives one backslash; an escape not listed above loses its backslash and
      // keeps its character.
      default: text += value[i];
    }
  }
  return text;
}

// Whether the entry starts `program`: the same path, or one that leads to the same file.
bool startsProgram(const std::string& exec, const fs::path& program) {
  auto started = execProgram(exec);
  if (!started) return false;
  if (fs::path(*started) == program) return true;
  std::error_code error;
  // Follows symbolic links, so an entry that names a link to this program still counts. With the
  // error code argument, a program that no longer exists gives false instead of an exception.
  return fs::equivalent(*started, program, error);
}

// Replaces the whole file, so rewriting a switched-off entry also gets rid of its Hidden=true.
std::string entryText(const fs::path& program) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Pello\n"
         "Comment=Keeps the Zembrot apps up to date\n"
         "Exec=" + execValue(program) + "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

void logFailure(const std::string& text) {
  Log::pello().error("Login item change failed: " + text);
}

}  // namespace

Context Context::current() {
  Context context;
  context.environment = processEnvironment();
  context.home = QDir::homePath().toStdString();
  // The AppImage's own path comes first because the executable inside runs from a temporary mount
  // that is gone after it exits. An empty variable counts as unset. Without an application object
  // the program stays unknown, and status() answers `notFound`.
  if (auto appImage = context.environment.find("APPIMAGE");
      appImage != context.environment.end() && !appImage->second.empty())
    context.program = fs::path(appImage->second);
  else if (QCoreApplication::instance())
    context.program = fs::path(QCoreApplication::applicationFilePath().toStdString());
  return context;
}

fs::path entryPath(const Context& context) {
  fs::path config;
  // An empty variable isn't an absolute path either, so it too falls back to HOME/.config.
  if (auto found = context.environment.find("XDG_CONFIG_HOME");
      found != context.environment.end() && fs::path(found->second).is_absolute())
    config = found->second;
  else
    config = context.home / ".config";
  return config / "autostart" / (std::string(AppIdentity::desktopId) + ".desktop");
}

Status status(const Context& context) {
  if (!context.program || context.program->empty()) return Status::notFound;
  std::ifstream in(entryPath(context));
  if (!in) return Status::notRegistered;
  EntryFacts facts = readEntry(in);
  // Comes before the Exec check, so a switched-off entry for another program is `notRegistered`,
  // not `stale`, and turning the login item off leaves that file where it is.
  if (facts.switchedOff) return Status::notRegistered;
  // An entry left by a copy that has since moved would start nothing, or another copy.
  if (!facts.exec || !startsProgram(*facts.exec, *context.program)) return Status::stale;
  return Status::enabled;
}

void apply(bool enabled, bool sandboxed, const Context& context) {
  if (sandboxed) {
    Log::pello().log(zembrot::kit::LogLevel::info,
                     std::string("Development copy: open at login stays ") +
                         (enabled ? "on" : "off") + " in settings only");
    return;
  }
  const Status now = status(context);
  const fs::path entry = entryPath(context);
  // status() gives these two answers only after it has found a program, which is what permits
  // `*context.program` below. With `notFound`, neither branch runs.
  if ((now == Status::notRegistered || now == Status::stale) && enabled) {
    // The process id keeps two running copies from writing the same temporary file.
    const std::string temp =
        entry.filename().string() + "." + std::to_string(::getpid()) + ".tmp";
    // The autostart folder may not exist yet, and the write is tried only once it does.
    auto written = zembrot::create_directories(entry.parent_path());
    if (written) written = zembrot::atomic_write(entry, temp, entryText(*context.program));
    if (!written) logFailure(written.error().message);
  } else if ((now == Status::enabled || now == Status::stale) && !enabled) {
    std::error_code error;
    // A file already gone is no error for std::filesystem, so an entry removed since the status
    // check logs nothing.
    fs::remove(entry, error);
    if (error) logFailure(zembrot::os_error_text(error.value()));
  }
}

// The flag is added after the quoting, so it stays an argument of its own: /opt/My App gives
// `"/opt/My App" --launched-at-login`.
std::string execValue(const fs::path& program) {
  return escapeString(quoteArgument(program.string()) + " " + launchedAtLoginFlag);
}

std::optional<std::string> execProgram(const std::string& value) {
  // The Exec rules: arguments apart by spaces; inside double quotes, a backslash keeps the
  // next of `"`, `` ` ``, `$` and `\`; "%%" is a percent sign.
  const std::string text = unescapeString(value);
  std::string program;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool quoted = false;
  // For `"/opt/My App" --launched-at-login` the first quote sets `quoted`, the space inside is
  // kept, the second quote clears it, and the next space ends the loop with /opt/My App.
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < text.size()) {
        program += text[++i];
      } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
        program += '%';
        ++i;
      } else {
        program += c;
      }
      continue;
    }
    // Ends the first argument; what follows, the login flag included, isn't looked at.
    if (c == ' ') break;
    if (c == '"') {
      quoted = true;
    } else if (c == '%' && i + 1 < text.size() && text[i + 1] == '%') {
      program += '%';
      ++i;
    } else {
      program += c;
    }
  }
  // Still being inside quotes means the closing one is missing. An argument of just `""` names no
  // program and gives none as well.
  if (quoted || program.empty()) return std::nullopt;
  return program;
}

bool launchedAtLogin(const std::vector<std::string>& arguments) {
  // Compares whole arguments, so "--launched-at-login=1" doesn't count.
  return std::ranges::find(arguments, std::string(launchedAtLoginFlag)) != arguments.end();
}

bool launchedAtLogin() {
  std::vector<std::string> arguments;
  for (const QString& argument : QCoreApplication::arguments())
    arguments.push_back(argument.toStdString());
  return launchedAtLogin(arguments);
}

}  // namespace LaunchAtLogin
