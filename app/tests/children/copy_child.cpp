// A child for the tests of copies cut short: starts the staged copy of its first argument
// to its second as the move to Applications does, and then waits, to be killed or looked
// at while its move is under way. By default it says "copying" on its standard output once
// the first piece is about to go and waits there, mid-copy; with a third argument "whole"
// it copies everything, says "copied" and waits with the copy done but not yet put in place.

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

#include "StagedCopy.h"

namespace {

void say(const char* line) {
  std::puts(line);
  std::fflush(stdout);
}

[[noreturn]] void waitForever() {
  for (;;) ::pause();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  const bool whole = argc == 4 && std::string_view(argv[3]) == "whole";
  auto copy = StagedCopy::make(argv[1], argv[2], std::filesystem::perms(0755), [whole] {
    static bool first = true;
    if (whole) return true;
    if (std::exchange(first, false))
      say("copying");
    else
      waitForever();
    return true;
  });
  if (!copy) return 1;
  if (whole) {
    say("copied");
    waitForever();
  }
  return 0;
}
