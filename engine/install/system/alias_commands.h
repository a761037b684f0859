#pragma once
// A runner that starts some programs under another name and hands everything to the
// runner it wraps. The MSIX sandbox runs "tar" on zip packages, which GNU tar can't
// read; there "tar" is bsdtar.

#include <map>
#include <memory>
#include <string>

#include "system/commands.h"

namespace pello::install {

class AliasCommands final : public CommandRunner {
 public:
  // `aliases`: program name asked for → program started.
  AliasCommands(std::shared_ptr<CommandRunner> inner, std::map<std::string, std::string> aliases);

  std::expected<ToolOutput, std::error_code> run(
      const std::string& program, const std::vector<std::string>& arguments) override;

  const std::shared_ptr<CommandRunner>& inner() const { return inner_; }
  const std::map<std::string, std::string>& aliases() const { return aliases_; }

 private:
  const std::shared_ptr<CommandRunner> inner_;
  const std::map<std::string, std::string> aliases_;
};

}  // namespace pello::install
