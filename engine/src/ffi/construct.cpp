#include <chrono>
#include <stdexcept>

#include "ffi/access.h"
#include "platform/services.h"

namespace pello::ffi {
namespace {

void check_arguments(const PelloConfig& config) {
  if (!is_valid(config.platform)) throw std::invalid_argument("PelloConfig.platform out of range");
  for (const UpdateKey& key : config.trustedKeys)
    if (!is_valid(key.scheme)) throw std::invalid_argument("UpdateKey.scheme out of range");
  if (config.codeSigning.valueless_by_exception())
    throw std::invalid_argument("PelloConfig.codeSigning holds no value");
}

}  // namespace

Parts construct(PelloConfig config, const ServicesMaker& make_services) {
  check_arguments(config);
  auto runtime = runtime::Runtime::create();
  if (!runtime) throw PelloError(PelloError::Config{runtime.error()});
  engine::EngineConfig engine_config = engine::engine_config(config);
  // A failure from here on shuts the runtime down as `runtime` goes out of scope.
  auto services = make_services(engine_config, config.codeSigning, config.sandboxRoot);
  if (!services) throw services.error();
  auto engine = engine::Engine::create(std::move(engine_config), std::move(*services),
                                       (*runtime)->pool_executor());
  if (!engine) throw engine.error();
  return Parts{std::move(*runtime), std::make_unique<engine::Engine>(std::move(*engine))};
}

std::unique_ptr<PelloEngine> Access::with_services(PelloConfig config, engine::Services services) {
  Parts parts = construct(std::move(config),
                          [&](const engine::EngineConfig&, const CodeSigning&,
                              const std::optional<std::string>&)
                              -> std::expected<engine::Services, PelloError> { return services; });
  return std::unique_ptr<PelloEngine>(new PelloEngine(std::move(parts)));
}

}  // namespace pello::ffi

namespace pello {

PelloEngine::PelloEngine(PelloConfig config)
    : PelloEngine(ffi::construct(std::move(config), platform::services)) {}

PelloEngine::PelloEngine(ffi::Parts parts)
    : runtime_(std::move(parts.runtime)), engine_(std::move(parts.engine)) {}

PelloEngine::~PelloEngine() {
  // The background loops end after their pass instead of pausing again.
  engine_->inner().released = true;
  // An apply or rollback under way finishes its bookkeeping first: a quit mustn't leave
  // an app in place that the library doesn't know of. The wait is bounded; a change
  // still open after it is on record and settled at the next start.
  (void)engine_->inner().close_applies(std::chrono::seconds(20));
  std::shared_ptr<engine::DataDirLock> data_lock = engine_->inner().data_lock;
  // The handle goes first; the runtime's shutdown then ends the tasks that hold the
  // remaining copies, and the state is freed with the last of them.
  engine_.reset();
  runtime_.reset();
  // Nothing of this engine runs any more: an engine waiting for the data directory gets
  // it now, even while something still holds a copy of the state.
  if (data_lock) data_lock->release();
}

}  // namespace pello
