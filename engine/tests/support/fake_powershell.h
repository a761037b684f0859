#pragma once
// A stand-in for "powershell.exe" that understands the three scripts the MSIX installer
// sends, reads their single-quoted literals the way PowerShell does, and keeps a table
// of installed packages that adding a package changes. Anything else it refuses, so a
// script with a wrong shape (or a literal that ended early) shows as a failure.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "system/commands.h"

namespace pello::test_support {

// One installed package, printed with these six members.
struct FakePackage {
  std::string name;
  std::string version;
  std::optional<std::string> installLocation;
  std::string publisher;
  std::string packageFamilyName;
  nlohmann::json signatureKind;  // null when none
};

// A PowerShell run that fails: its exit code and what it wrote to standard error.
struct FakeFailure {
  int exitCode = 1;
  std::string err;
};

class FakePowerShell final : public install::CommandRunner {
 public:
  enum class Script { query, add, start };

  // Adding the package file at `path` installs `package`, replacing the row of its name.
  void provide(std::string path, FakePackage package);
  // A package installed before the test.
  void install(FakePackage package);
  // The query prints this text as it is, whatever the table holds.
  void print(std::string output);
  // Every script of this kind fails from now on.
  void fail(Script script, FakeFailure failure);

  // The whole argument lists PowerShell was started with, in order.
  std::vector<std::vector<std::string>> calls() const;
  // The scripts (the fourth argument), in order.
  std::vector<std::string> scripts() const;
  // The un-quoted literals of each kind of script, in order.
  std::vector<std::string> literals(Script script) const;
  // Whether each add asked for any version (-ForceUpdateFromAnyVersion), in order.
  std::vector<bool> forced() const;

  std::expected<install::ToolOutput, std::error_code> run(
      const std::string& program, const std::vector<std::string>& arguments) override;

  // The single-quoted literal at the start of `text` as PowerShell reads it, and the
  // text after it; none when `text` doesn't start with a quote or the literal never ends.
  // Any of ' U+2018 U+2019 U+201A U+201B ends the literal; two of them in a row stand
  // for the second one.
  static std::optional<std::pair<std::string, std::string_view>> unquote(std::string_view text);

  // The table's rows of that name as ConvertTo-Json -Compress prints them: nothing for
  // none, an object for one, an array for several.
  static std::string as_json(const std::vector<FakePackage>& rows);

 private:
  std::expected<install::ToolOutput, std::error_code> answer(const std::string& script);

  mutable std::mutex mutex_;
  std::vector<FakePackage> table_;
  std::map<std::string, FakePackage> provided_;
  std::optional<std::string> printed_;
  std::map<Script, FakeFailure> failures_;
  std::vector<std::vector<std::string>> calls_;
  std::vector<std::pair<Script, std::string>> literals_;
  std::vector<bool> forced_;
};

}  // namespace pello::test_support
