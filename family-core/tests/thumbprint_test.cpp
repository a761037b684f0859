#include "zembrot/thumbprint.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/run_command.h"

namespace zembrot {
namespace {

namespace fs = std::filesystem;

using test_support::run_command;

TEST(JwkThumbprint, Rfc8037Example) {
  EXPECT_EQ(jwk_thumbprint(DevicePublicJwk::ed25519("11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo")),
            "kPrK_qmxVWaYVA9wwBF6Iuo3vVzz7TxHCTwXBygrS4k");
}

TEST(JwkThumbprint, MembersAndKindAllCount) {
  const std::string a = "lPMilMUMBXrf18FUbDN1g2SsKHCh0H1uz0SasJMsb08";
  const std::string b = "HqOax8LbJ1Ue50XIh3rwEq5-5RSeCjCNJ-q8yt0ifrs";
  std::string p256 = jwk_thumbprint(DevicePublicJwk::p256(a, b));
  EXPECT_NE(p256, jwk_thumbprint(DevicePublicJwk::p256(b, a)));
  EXPECT_NE(p256, jwk_thumbprint(DevicePublicJwk::ed25519(a)));
  EXPECT_EQ(p256.size(), 43u);
  EXPECT_EQ(p256.find_first_of("+/="), std::string::npos);
}

// Keys made by OpenSSL and exported by Node's crypto, thumbprinted by jose: the device
// key's thumbprint must match what a server computes from the same JWK.
TEST(JwkThumbprint, AgreesWithJoseForOpensslKeys) {
  const fs::path peers = fs::path(ZEMBROT_SOURCE_DIR) / "tests" / "peers" / "node_modules";
  // A missing peer is a broken test setup, never a pass: say how to mend it.
  ASSERT_TRUE(fs::exists(peers / "jose" / "package.json"))
      << "jose isn't installed under " << peers.string() << ": run scripts/install-deps";
  char pattern[] = "/tmp/zembrot-thumbprint-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  fs::path dir = pattern;
  std::string keys;
  for (int i = 0; i < 4; ++i) {
    fs::path key = dir / ("key" + std::to_string(i) + ".pem");
    ASSERT_EQ(std::system(("openssl ecparam -name prime256v1 -genkey -noout -out '" +
                           key.string() + "' 2>/dev/null")
                              .c_str()),
              0);
    keys += " '" + key.string() + "'";
  }
  std::ofstream(dir / "thumbprints.mjs") << R"(
import {calculateJwkThumbprint} from 'jose';
import {createPrivateKey, createPublicKey} from 'node:crypto';
import {readFileSync} from 'node:fs';
for (const file of process.argv.slice(2)) {
  const jwk = createPublicKey(createPrivateKey(readFileSync(file))).export({format: 'jwk'});
  console.log(jwk.x, jwk.y, await calculateJwkThumbprint(jwk));
}
)";
  // ES modules ignore NODE_PATH: the script finds jose through a node_modules link.
  std::istringstream lines(run_command("cd '" + dir.string() + "' && ln -s '" + peers.string() +
                               "' node_modules && node thumbprints.mjs" + keys));
  int compared = 0;
  std::string x, y, expected;
  while (lines >> x >> y >> expected) {
    EXPECT_EQ(jwk_thumbprint(DevicePublicJwk::p256(x, y)), expected) << x << " " << y;
    ++compared;
  }
  fs::remove_all(dir);
  EXPECT_EQ(compared, 4);
}

}  // namespace
}  // namespace zembrot
