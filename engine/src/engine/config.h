#pragma once
// What the engine keeps of the application's configuration.

#include <optional>
#include <string>
#include <vector>

#include "pello/engine.h"

namespace pello::engine {

struct EngineConfig {
  std::string apiUrl;
  std::string systemVersion;
  std::string locale;
  std::string dataDir;
  std::string pelloVersion;
  std::optional<std::string> handshakeDir;
  std::optional<std::string> pelloPath;
  std::vector<UpdateKey> trustedKeys;
  Platform platform = Platform::linux;
  // No sandbox root was configured: the engine may ask running apps to quit.
  bool outside_sandbox = true;
};

// Everything but the code-signing requirement and the sandbox root, which go to the
// installer when the services are built.
EngineConfig engine_config(const PelloConfig& config);

}  // namespace pello::engine
