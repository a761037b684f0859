#pragma once
// Copying the rest of one open file into another.

#include <cstddef>
#include <functional>

namespace zembrot {

// Copies the rest of `in` to `out`: in the kernel where the file systems allow it (no bytes
// through user space, reflinks where supported), else through a buffer. `keep_going`, when
// given, is asked before each piece of at most `piece` bytes; false stops the copy with
// ECANCELED. Returns 0, or the errno of the step that failed.
int copy_contents(int in, int out, std::size_t piece = std::size_t{1} << 30,
                  const std::function<bool()>& keep_going = {});

}  // namespace zembrot
