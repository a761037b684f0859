#pragma once
// What one start hands to its accept loop, and through it to every connection and
// request: the server's shared state and the port actually bound.

#include <cstdint>
#include <memory>

#include "server/shared.h"

namespace zembrot::local_server {

struct Context {
  std::shared_ptr<Shared> shared;
  std::uint16_t port = 0;
};

}  // namespace zembrot::local_server
