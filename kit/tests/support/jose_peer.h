#pragma once
// Runs kit/tests/peers/dpop_jose.cjs (jose and WebCrypto from tests/peers) on a set of
// cases and answers its per-case results, or the peer's complaint when it could not judge.

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <expected>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace zembrot::kit::testing {

inline std::expected<nlohmann::json, std::string> judgeWithJose(const nlohmann::json& cases) {
  namespace fs = std::filesystem;
  const fs::path peers = fs::path(ZEMBROT_SOURCE_DIR) / "tests" / "peers";
  const fs::path script = fs::path(ZEMBROT_SOURCE_DIR) / "kit" / "tests" / "peers" / "dpop_jose.cjs";
  char pattern[] = "/tmp/zembrot-jose-XXXXXX";
  int fd = ::mkstemp(pattern);
  if (fd < 0) return std::unexpected("no temporary file");
  ::close(fd);
  std::ofstream(pattern) << cases.dump();
  std::string command = "node '" + script.string() + "' '" + peers.string() + "' < '" + pattern + "'";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  fs::remove(pattern);
  auto parsed = nlohmann::json::parse(out, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("results")) return std::unexpected(out);
  return parsed["results"];
}

}  // namespace zembrot::kit::testing
