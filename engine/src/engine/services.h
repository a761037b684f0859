#pragma once
// The services the platform builds for the engine: backend client, installer back-end,
// process list and the first account provider.

#include <memory>

#include "install/installer.h"
#include "pello/engine.h"

namespace pello::api {
class Backend;
}

namespace pello::engine {

struct Services {
  std::shared_ptr<api::Backend> backend;
  std::shared_ptr<install::Installer> installer;
  std::shared_ptr<install::Processes> processes;
  std::shared_ptr<AccountProvider> account;  // always SignedOut
};

}  // namespace pello::engine
