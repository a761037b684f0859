#include "zembrot/rollout.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_command.h"

namespace zembrot {
namespace {

namespace fs = std::filesystem;

using test_support::run_command;

TEST(RolloutBucket, KnownDigests) {
  EXPECT_EQ(rollout_bucket(""), 88);     // e3 b0 … → 58288
  EXPECT_EQ(rollout_bucket("abc"), 36);  // ba 78 … → 47736
}

// The bucket is shared with every family member and the backend; an independent
// SHA-256 implementation must put each identifier in the same place. The identifiers
// include case variants (must be independent), non-ASCII text and white space (hashed
// as given, never trimmed).
TEST(RolloutBucket, AgreesWithSha256sum) {
  std::vector<std::string> ids = {"device", "Device", "DEVICE", " device", "device\n",
                                  "écrit", "\xF0\x9F\x98\x80", std::string(1000, 'z')};
  for (int i = 0; i < 40; ++i) ids.push_back("install-" + std::to_string(i * 7919));

  char pattern[] = "/tmp/zembrot-rollout-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  fs::path dir = pattern;
  std::string command = "cd '" + dir.string() + "' && sha256sum";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    std::ofstream(dir / std::to_string(i), std::ios::binary) << ids[i];
    command += " " + std::to_string(i);
  }
  std::istringstream lines(run_command(command));
  std::size_t checked = 0;
  std::string digest, name;
  while (lines >> digest >> name) {
    std::size_t index = std::stoul(name);
    ASSERT_LT(index, ids.size());
    unsigned first_two = std::stoul(digest.substr(0, 4), nullptr, 16);
    EXPECT_EQ(rollout_bucket(ids[index]), first_two % 100) << ids[index];
    ++checked;
  }
  fs::remove_all(dir);
  EXPECT_EQ(checked, ids.size());
}

}  // namespace
}  // namespace zembrot
