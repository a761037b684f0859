/*
 * Records a call under the lock, then lets the handler registered for that program produce the
 * result. `answer` is just a handler that returns a copy of one fixed result each time, and
 * `exited` and `start_error` build the two kinds of result.
 */
#include "fake_command_runner.h"

#include <utility>

namespace pello::test_support {

void FakeCommandRunner::on(const std::string& program, Handler handler) {
  std::lock_guard guard(lock_);
  handlers_[program] = std::move(handler);
}

void FakeCommandRunner::answer(const std::string& program, Answer answer) {
  on(program, [answer = std::move(answer)](const std::vector<std::string>&) { return answer; });
}

FakeCommandRunner::Answer FakeCommandRunner::run(const std::string& program,
                                                 const std::vector<std::string>& arguments) {
  Handler handler;
  {
    std::lock_guard guard(lock_);
    // Recorded before the lookup, so a program that can't be started still shows in `calls`.
    calls_.push_back({program, arguments});
    auto found = handlers_.find(program);
    if (found == handlers_.end()) return std::unexpected(start_error(ENOENT));
    // A copy, so `on` may replace the entry while this call is still running.
    handler = found->second;
  }
  // Outside the lock: a handler may take long (a real extraction) or run tools itself.
  return handler(arguments);
}

std::vector<ToolCall> FakeCommandRunner::calls() const {
  std::lock_guard guard(lock_);
  return calls_;
}

std::vector<std::string> FakeCommandRunner::programs() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> result;
  for (const ToolCall& call : calls_) result.push_back(call.program);
  return result;
}

install::ToolOutput exited(int code, std::string err, std::string out) {
  install::ToolOutput output;
  // 64 becomes 0x4000; only the low byte is kept, so 256 would read as exit 0.
  output.status = (code & 0xff) << 8;  // the wait status of a normal exit
  output.err = std::move(err);
  output.out = std::move(out);
  return output;
}

std::error_code start_error(int error_number) { return {error_number, std::system_category()}; }

FakeCommandRunner::Answer extract_zip(const std::vector<std::string>& arguments) {
  if (arguments.size() != 4 || arguments[0] != "-x" || arguments[1] != "-k")
    return exited(64, "usage: -x -k archive folder\n");
  // "-x -k a.zip out" becomes "bsdtar -x -f a.zip -C out"; the folder must exist already.
  install::SystemCommands system;
  return system.run("bsdtar", {"-x", "-f", arguments[2], "-C", arguments[3]});
}

}  // namespace pello::test_support
