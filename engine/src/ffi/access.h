#pragma once
// The engine object's seams, outside the public header: building it on given services,
// and reaching its engine handle and runtime from tests.

#include <functional>
#include <memory>

#include "engine/engine.h"
#include "engine/services.h"
#include "pello/engine.h"
#include "runtime/runtime.h"

namespace pello::ffi {

struct Parts {
  std::unique_ptr<runtime::Runtime> runtime;
  std::unique_ptr<engine::Engine> engine;
};

using ServicesMaker = std::function<std::expected<engine::Services, PelloError>(
    const engine::EngineConfig&, const CodeSigning&, const std::optional<std::string>&)>;

// Checks the configuration's enumerations (std::invalid_argument), builds the runtime
// (`Config` with its error text), the services and the engine state; throws the first
// `PelloError`, after shutting the runtime down.
Parts construct(PelloConfig config, const ServicesMaker& make_services);

struct Access {
  // An engine object on the given services instead of the platform's.
  static std::unique_ptr<PelloEngine> with_services(PelloConfig config, engine::Services services);
  static engine::Engine& engine(PelloEngine& object) { return *object.engine_; }
  static runtime::Runtime& runtime(PelloEngine& object) { return *object.runtime_; }
};

}  // namespace pello::ffi
