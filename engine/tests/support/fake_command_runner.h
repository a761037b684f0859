#pragma once
// A CommandRunner for tests of the installers: each program gets a handler, every call is
// recorded with its arguments, and a program without a handler can't be started, as a
// tool missing from the machine.

#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "system/commands.h"

namespace pello::test_support {

struct ToolCall {
  std::string program;
  std::vector<std::string> arguments;
  bool operator==(const ToolCall&) const = default;
};

class FakeCommandRunner final : public install::CommandRunner {
 public:
  using Answer = std::expected<install::ToolOutput, std::error_code>;
  using Handler = std::function<Answer(const std::vector<std::string>& arguments)>;

  // Every later call of `program` is answered by `handler`.
  void on(const std::string& program, Handler handler);
  // Every later call of `program` gets this answer.
  void answer(const std::string& program, Answer answer);

  Answer run(const std::string& program, const std::vector<std::string>& arguments) override;

  std::vector<ToolCall> calls() const;
  std::vector<std::string> programs() const;  // the programs called, in order

 private:
  mutable std::mutex lock_;
  std::map<std::string, Handler> handlers_;
  std::vector<ToolCall> calls_;
};

// A finished tool: exit `code` with these outputs.
install::ToolOutput exited(int code, std::string err = {}, std::string out = {});
// A tool that couldn't be started for `error_number`.
std::error_code start_error(int error_number);

// Extracts a zip made by `zip -y` for "-x -k <archive> <folder>" (a ditto's command line)
// with bsdtar; any other command line exits 64 with a usage text.
FakeCommandRunner::Answer extract_zip(const std::vector<std::string>& arguments);

}  // namespace pello::test_support
