#pragma once
#include <string_view>

namespace zembrot {

// Names the calling thread. Linux keeps at most 15 bytes of a thread name, so longer
// names are cut to their first 15 bytes.
void set_thread_name(std::string_view name);

}  // namespace zembrot
