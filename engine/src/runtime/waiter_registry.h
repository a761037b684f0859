#pragma once
// The engine's routines that wait for an answer from another thread are registered with
// their execution context through the family core's registry.

#include "zembrot/waiter_registry.h"

namespace pello::runtime {

template <class Waiter>
using WaiterRegistry = zembrot::WaiterRegistry<Waiter>;

}  // namespace pello::runtime
