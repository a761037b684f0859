#pragma once
// Creating the engine at launch, with the fallback when it can't be built.

#include <pello/engine.h>

#include <functional>
#include <memory>

using EngineFactory =
    std::function<std::shared_ptr<pello::PelloEngineProtocol>(const pello::PelloConfig&)>;

// The real engine, built but not started.
std::shared_ptr<pello::PelloEngineProtocol> makePelloEngine(const pello::PelloConfig& config);

// The engine from `factory`; when it throws, one error line "The engine couldn't start: …"
// with the error's text and a `StaticEngine` that serves that text as its catalog error.
std::shared_ptr<pello::PelloEngineProtocol> startEngine(const pello::PelloConfig& config,
                                                        const EngineFactory& factory = makePelloEngine);
