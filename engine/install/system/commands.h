#pragma once
// Running the system's own tools: one small interface so that installers can be driven by
// a fake in tests, the production runner, and the helper that turns a failed run into the
// engine's error.

#include <expected>
#include <string>
#include <system_error>
#include <vector>

#include "pello/engine.h"

namespace pello::install {

// What a finished tool left behind.
struct ToolOutput {
  int status = 0;   // the raw wait status of the child
  std::string out;  // bytes written to standard output
  std::string err;  // bytes written to standard error
  // Exited normally with code 0.
  bool success() const;
};

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Runs `program` (an absolute path or a name looked up in PATH) with exactly
  // `arguments`, no shell. A non-zero exit is an output, not an error; the error is for
  // a tool that couldn't be started, read or waited for.
  virtual std::expected<ToolOutput, std::error_code> run(
      const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// The production runner. Holds no state; each call owns its child. There is no time-out:
// a tool that never ends blocks the calling thread.
class SystemCommands final : public CommandRunner {
 public:
  std::expected<ToolOutput, std::error_code> run(
      const std::string& program, const std::vector<std::string>& arguments) override;
};

// Runs a tool whose failure must stop the operation: a tool that can't run gives
// `Install` "couldn't run <program>: <error text>", a failing exit `Install`
// "<program> failed: <standard error, lossy-decoded and trimmed>". Standard output never
// goes into a message.
std::expected<ToolOutput, PelloError> run_checked(CommandRunner& commands,
                                                  const std::string& program,
                                                  const std::vector<std::string>& arguments);

}  // namespace pello::install
