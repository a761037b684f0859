// A child for the descriptor tests: writes the descriptors it was started with, one
// number a line, to the file $FD_LISTER_OUT (through a temporary name, so the file
// appears whole), and says "true" on its standard output like the programs it stands in
// for.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main() {
  std::vector<int> inherited;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return 1;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd != own) inherited.push_back(fd);
  }
  ::closedir(dir);
  const char* out = std::getenv("FD_LISTER_OUT");
  if (!out) return 1;
  const std::string temporary = std::string(out) + ".tmp";
  {
    std::ofstream file(temporary);
    for (int fd : inherited) file << fd << '\n';
  }
  std::rename(temporary.c_str(), out);
  std::puts("true");
  return 0;
}
