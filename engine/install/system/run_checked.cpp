/*
 * Runs a program through the caller's CommandRunner and turns both kinds of failure, a run that
 * gave no output at all and one that ended without success, into an Install error, so callers only
 * handle the output of a successful run.
 */
#include <system_error>
#include <utility>

#include "system/commands.h"
#include "system/os.h"
#include "zembrot/text.h"

namespace pello::install {

std::expected<ToolOutput, PelloError> run_checked(CommandRunner& commands,
                                                  const std::string& program,
                                                  const std::vector<std::string>& arguments) {
  auto output = commands.run(program, arguments);
  if (!output)
    return std::unexpected(
        PelloError::install("couldn't run " + program + ": " + error_text(output.error())));
  if (!output->success())
    return std::unexpected(PelloError::install(
        program + " failed: " + zembrot::trim_white_space(zembrot::lossy_utf8(output->err))));
  return std::move(*output);
}

}  // namespace pello::install
