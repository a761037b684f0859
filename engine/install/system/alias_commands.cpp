/*
 * Looks the program name up in a fixed map and passes the call on, arguments untouched.
 */
#include "system/alias_commands.h"

#include <utility>

namespace pello::install {

AliasCommands::AliasCommands(std::shared_ptr<CommandRunner> inner,
                             std::map<std::string, std::string> aliases)
    : inner_(std::move(inner)), aliases_(std::move(aliases)) {}

std::expected<ToolOutput, std::error_code> AliasCommands::run(
    const std::string& program, const std::vector<std::string>& arguments) {
  // Matches the exact name, once: the replacement isn't looked up again.
  auto alias = aliases_.find(program);
  return inner_->run(alias == aliases_.end() ? program : alias->second, arguments);
}

}  // namespace pello::install
