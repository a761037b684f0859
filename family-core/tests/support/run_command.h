#pragma once
// Runs a shell command and gives back what it wrote to standard output (empty when it
// couldn't be started). For tests that compare against a peer tool's answer.

#include <stdio.h>

#include <cstddef>
#include <string>

namespace zembrot::test_support {

inline std::string run_command(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

}  // namespace zembrot::test_support
