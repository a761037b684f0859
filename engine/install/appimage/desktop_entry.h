#pragma once
// The desktop entry that announces an installed AppImage to the desktop, marked as the
// manager's own with "X-Zembrot-Managed=true" and named after the app's identifier, so
// that an update rewrites the same file.

#include <filesystem>
#include <string>
#include <string_view>

#include "install/installer.h"

namespace pello::install {

// A value on one line: every control character (line breaks included) becomes a space.
std::string desktop_entry(std::string_view value);

// A value in the entry file's string form: backslash doubled, tab as "\t", a leading
// space as "\s" (readers would trim it otherwise).
std::string entry_string(std::string_view value);

// The Exec value for `program`: the path quoted as one argument (a backslash before
// every double quote, backtick, dollar sign and backslash), "%" doubled, then the field
// code %U. GLib 2.74 refuses to launch an Exec whose program holds "%%", so an app in
// such a folder gets an entry that validates but does not start from the menu.
std::string exec_value(const std::filesystem::path& program);

// The whole entry for an app placed at `target`.
std::string desktop_entry_text(const Expected& expected, const std::filesystem::path& target);

// Whether the entry's Exec, in its "[Desktop Entry]" group, names `program` as one of its
// arguments (as `exec_value` writes it), so that the entry still starts the app there.
bool entry_starts(std::string_view entry, const std::filesystem::path& program);

}  // namespace pello::install
