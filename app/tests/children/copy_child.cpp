// A child for the tests of copies cut short: starts the staged copy of its first argument
// to its second as the move to Applications does, says "copying" on its standard output
// once the first piece is about to go, and then waits there, to be killed mid-copy.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <utility>

#include "StagedCopy.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  auto copy = StagedCopy::make(argv[1], argv[2], std::filesystem::perms(0755), [] {
    static bool first = true;
    if (std::exchange(first, false)) {
      std::puts("copying");
      std::fflush(stdout);
    } else {
      for (;;) ::pause();
    }
    return true;
  });
  return copy ? 0 : 1;
}
