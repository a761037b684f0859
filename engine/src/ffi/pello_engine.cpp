// The engine interface: tasks are started and let go of; caller operations run here and
// throw their `PelloError`s.

#include <boost/asio/use_future.hpp>
#include <stdexcept>

#include "ffi/access.h"
#include "zembrot/text.h"

namespace pello {
namespace {

template <class T>
T value_or_throw(std::expected<T, PelloError> result) {
  if (!result) throw std::move(result.error());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Product ids are text: bytes that aren't UTF-8 could never be written to the settings
// file, so they are an unreadable argument rather than a storage failure.
void check_product_id(std::string_view productId, const char* what) {
  if (!zembrot::is_valid_utf8(productId))
    throw std::invalid_argument(std::string(what) + " is not UTF-8");
}

}  // namespace

void PelloEngine::accountChanged() {
  runtime_->spawn([engine = *engine_]() -> engine::Task<void> {
    // A failed fetch shows in the snapshot's catalog status.
    (void)co_await engine.check();
  });
}

std::string PelloEngine::applyPelloUpdate() {
  // Waiting on the runtime from one of its own threads could wait for ever.
  if (runtime_->running_in_this_thread())
    throw std::logic_error("applyPelloUpdate can't be called from an engine thread");
  auto done = boost::asio::co_spawn(
      runtime_->executor(), [engine = *engine_]() { return engine.apply_pello_update(); },
      boost::asio::use_future);
  return value_or_throw(done.get());
}

void PelloEngine::checkForUpdates() {
  runtime_->spawn([engine = *engine_]() -> engine::Task<void> {
    (void)co_await engine.check_and_update();
  });
}

void PelloEngine::closeEvents() { engine_->inner().events.close(); }

void PelloEngine::install(const std::string& productId) {
  runtime_->spawn([engine = *engine_, productId]() -> engine::Task<void> {
    // The outcome reaches the application as events.
    (void)co_await engine.deliver(productId, true);
  });
}

std::optional<PelloEvent> PelloEngine::nextEvent(std::uint32_t timeoutMs) {
  return engine_->inner().events.next(timeoutMs);
}

void PelloEngine::openApp(const std::string& productId) {
  value_or_throw(engine_->open_app(productId));
}

void PelloEngine::restartToUpdate(const std::string& productId) {
  value_or_throw(engine_->restart_to_update(productId));
}

void PelloEngine::rollback(const std::string& productId) {
  runtime_->spawn([engine = *engine_, productId]() -> engine::Task<void> {
    (void)co_await engine.roll_back(productId, false);
  });
}

std::uint8_t PelloEngine::rolloutBucket() { return engine_->rollout_bucket(); }

void PelloEngine::setAccount(std::shared_ptr<AccountProvider> account) {
  if (!account) throw std::invalid_argument("setAccount needs a provider");
  engine_->inner().set_account(std::move(account));
}

void PelloEngine::setAppSettings(const std::string& productId,
                                 std::optional<bool> automaticUpdates,
                                 std::optional<bool> betaChannel) {
  check_product_id(productId, "productId");
  value_or_throw(engine_->set_app_settings(productId, automaticUpdates, betaChannel));
}

void PelloEngine::setConditions(SystemConditions conditions) {
  engine_->set_conditions(conditions);
}

void PelloEngine::setSettings(PelloSettings settings) {
  if (!is_valid(settings.installLocation))
    throw std::invalid_argument("PelloSettings.installLocation out of range");
  for (const AppSettings& app : settings.apps)
    check_product_id(app.productId, "AppSettings.productId");
  value_or_throw(engine_->set_settings(std::move(settings)));
}

PelloSettings PelloEngine::settings() { return engine_->settings(); }

Snapshot PelloEngine::snapshot() { return engine_->snapshot(); }

void PelloEngine::start() {
  runtime_->spawn([engine = *engine_]() { return engine.run(); });
}

void PelloEngine::update(const std::string& productId) {
  runtime_->spawn([engine = *engine_, productId]() -> engine::Task<void> {
    (void)co_await engine.deliver(productId, false);
  });
}

void PelloEngine::updateAll() {
  runtime_->spawn([engine = *engine_]() -> engine::Task<void> {
    (void)co_await engine.update_all(true);
  });
}

}  // namespace pello
