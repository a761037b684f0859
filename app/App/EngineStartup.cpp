/*
 * Builds the engine through a replaceable factory and, when that throws, logs the reason and
 * returns a StaticEngine made from the same text, so the caller still gets an engine object.
 */
#include "EngineStartup.h"

#include <string>

#include "Log.h"
#include "StaticEngine.h"
#include "Unavailable.h"

std::shared_ptr<pello::PelloEngineProtocol> makePelloEngine(const pello::PelloConfig& config) {
  return std::make_shared<pello::PelloEngine>(config);
}

std::shared_ptr<pello::PelloEngineProtocol> startEngine(const pello::PelloConfig& config,
                                                        const EngineFactory& factory) {
  std::string description;
  // Exceptions that are neither a PelloError nor a std::exception pass on to the caller.
  try {
    return factory(config);
  } catch (const pello::PelloError& error) {
    description = error.message();
  } catch (const std::exception& error) {
    description = error.what();
  }
  Log::pello().error("The engine couldn't start: " + description);
  return std::make_shared<StaticEngine>(snapshotUnavailable(description));
}
