/*
 * Plays PowerShell by matching script text, not by running it. `run` checks the program and the
 * argument list, and `answer` recognises a script as a fixed prefix, one quoted literal and a
 * fixed rest. A recognised script first has its literal recorded, then meets any failure set for
 * its kind, and only then reads or changes the package table. One mutex guards all of this state,
 * and `run` holds it for the whole call.
 */
#include "support/fake_powershell.h"

#include <cerrno>

#include "support/fake_command_runner.h"

namespace pello::test_support {
namespace {

// The constants are compared byte for byte, so a change to the installer's script text, even to a
// space, has to be made here too.
constexpr std::string_view kQuery = "Get-AppxPackage -Name ";
constexpr std::string_view kQueryRest =
    " | Select-Object Name,Version,InstallLocation,Publisher,PackageFamilyName,SignatureKind"
    " | ConvertTo-Json -Compress";
constexpr std::string_view kAdd = "Add-AppxPackage -Path ";
constexpr std::string_view kAddRest = " -DeferRegistrationWhenPackagesAreInUse";
constexpr std::string_view kForcedAddRest =
    " -ForceUpdateFromAnyVersion -DeferRegistrationWhenPackagesAreInUse";
constexpr std::string_view kStart = "Start-Process ";

// The length of the single-quote character at `i`, or 0: "'" or U+2018 to U+201B.
std::size_t quote_at(std::string_view text, std::size_t i) {
  if (i < text.size() && text[i] == '\'') return 1;
  // The three quotes-in-UTF-8 bytes are E2 80 98 to E2 80 9B. The casts matter where `char` is
  // signed: there the byte 0xE2 is negative and wouldn't equal 0xE2.
  if (i < text.size() && text.size() - i >= 3 && static_cast<unsigned char>(text[i]) == 0xE2 &&
      static_cast<unsigned char>(text[i + 1]) == 0x80 &&
      static_cast<unsigned char>(text[i + 2]) >= 0x98 &&
      static_cast<unsigned char>(text[i + 2]) <= 0x9B)
    return 3;
  return 0;
}

nlohmann::ordered_json row_json(const FakePackage& row) {
  // The ordered type prints members in the order they are added, which is the order the query's
  // Select-Object names them.
  nlohmann::ordered_json json;
  json["Name"] = row.name;
  json["Version"] = row.version;
  json["InstallLocation"] =
      row.installLocation ? nlohmann::ordered_json(*row.installLocation) : nullptr;
  json["Publisher"] = row.publisher;
  json["PackageFamilyName"] = row.packageFamilyName;
  json["SignatureKind"] = row.signatureKind;
  return json;
}

}  // namespace

// Only makes the file known; the table changes when an add script names exactly this path.
void FakePowerShell::provide(std::string path, FakePackage package) {
  std::lock_guard lock(mutex_);
  provided_[std::move(path)] = std::move(package);
}

void FakePowerShell::install(FakePackage package) {
  std::lock_guard lock(mutex_);
  // Rows of the same name aren't replaced here, so installing one name twice makes the query print
  // an array.
  table_.push_back(std::move(package));
}

void FakePowerShell::print(std::string output) {
  std::lock_guard lock(mutex_);
  printed_ = std::move(output);
}

void FakePowerShell::fail(Script script, FakeFailure failure) {
  std::lock_guard lock(mutex_);
  failures_[script] = std::move(failure);
}

std::vector<std::vector<std::string>> FakePowerShell::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakePowerShell::scripts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> scripts;
  // A call with another number of arguments gives an empty text, so the entries stay in step with
  // `calls`.
  for (const auto& call : calls_) scripts.push_back(call.size() == 4 ? call[3] : "");
  return scripts;
}

std::vector<std::string> FakePowerShell::literals(Script script) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> texts;
  for (const auto& [kind, text] : literals_)
    if (kind == script) texts.push_back(text);
  return texts;
}

std::vector<bool> FakePowerShell::forced() const {
  std::lock_guard lock(mutex_);
  return forced_;
}

// Scans quote by quote: a lone quote ends the literal, a pair adds one character. 'it''s' followed
// by " | X" gives "it's" and the rest " | X": the quote at 3 has a second at 4, so the scan goes
// on at 5, and the quote at 6 has none. The returned rest is a view into `text`, which must
// outlive it.
std::optional<std::pair<std::string, std::string_view>> FakePowerShell::unquote(
    std::string_view text) {
  std::size_t open = quote_at(text, 0);
  if (open == 0) return std::nullopt;
  std::string literal;
  for (std::size_t i = open; i < text.size();) {
    std::size_t quote = quote_at(text, i);
    if (quote == 0) {
      literal += text[i++];
      continue;
    }
    std::size_t second = quote_at(text, i + quote);
    if (second == 0) return std::pair{literal, text.substr(i + quote)};
    // Keeps the second quote's own bytes, so ' followed by U+2019 yields U+2019.
    literal.append(text.substr(i + quote, second));
    i += quote + second;
  }
  return std::nullopt;
}

std::string FakePowerShell::as_json(const std::vector<FakePackage>& rows) {
  if (rows.empty()) return "";
  if (rows.size() == 1) return row_json(rows.front()).dump() + "\r\n";
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const FakePackage& row : rows) array.push_back(row_json(row));
  return array.dump() + "\r\n";
}

std::expected<install::ToolOutput, std::error_code> FakePowerShell::run(
    const std::string& program, const std::vector<std::string>& arguments) {
  std::lock_guard lock(mutex_);
  // Other programs are turned away before recording, so `calls` holds only PowerShell's.
  if (program != "powershell.exe") return std::unexpected(std::error_code(ENOENT, std::generic_category()));
  calls_.push_back(arguments);
  if (arguments.size() != 4 || arguments[0] != "-NoProfile" || arguments[1] != "-NonInteractive" ||
      arguments[2] != "-Command")
    return exited(1, "unexpected arguments\n");
  return answer(arguments[3]);
}

// Expects `mutex_` to be held by the caller. It must not call the public methods that lock, since
// a std::mutex can't be locked twice by one thread.
std::expected<install::ToolOutput, std::error_code> FakePowerShell::answer(
    const std::string& script) {
  std::string_view text = script;
  auto refused = exited(1, "The script isn't one this stand-in knows: " + script + "\n");
  auto failure = [&](Script kind) -> std::optional<install::ToolOutput> {
    auto found = failures_.find(kind);
    if (found == failures_.end()) return std::nullopt;
    return exited(found->second.exitCode, found->second.err);
  };

  if (text.starts_with(kQuery)) {
    auto literal = unquote(text.substr(kQuery.size()));
    if (!literal || literal->second != kQueryRest) return refused;
    literals_.emplace_back(Script::query, literal->first);
    // A set failure wins over a text given to `print`, and that text wins over the table.
    if (auto failed = failure(Script::query)) return *failed;
    if (printed_) return exited(0, "", *printed_);
    std::vector<FakePackage> rows;
    for (const FakePackage& row : table_)
      if (row.name == literal->first) rows.push_back(row);
    return exited(0, "", as_json(rows));
  }
  if (text.starts_with(kAdd)) {
    auto literal = unquote(text.substr(kAdd.size()));
    if (!literal || (literal->second != kAddRest && literal->second != kForcedAddRest))
      return refused;
    literals_.emplace_back(Script::add, literal->first);
    // Pushed together with the literal, so `forced` and `literals(Script::add)` match index by
    // index, failed adds included.
    forced_.push_back(literal->second == kForcedAddRest);
    if (auto failed = failure(Script::add)) return *failed;
    auto provided = provided_.find(literal->first);
    if (provided == provided_.end())
      return exited(1, "Deployment failed: " + literal->first + " isn't a package\n");
    // The old row goes whatever its version, and the new one lands at the end of the table.
    std::erase_if(table_, [&](const FakePackage& row) { return row.name == provided->second.name; });
    table_.push_back(provided->second);
    return exited(0);
  }
  if (text.starts_with(kStart)) {
    auto literal = unquote(text.substr(kStart.size()));
    // Nothing may follow the literal; the start is only recorded, no process is launched.
    if (!literal || !literal->second.empty()) return refused;
    literals_.emplace_back(Script::start, literal->first);
    if (auto failed = failure(Script::start)) return *failed;
    return exited(0);
  }
  return refused;
}

}  // namespace pello::test_support
