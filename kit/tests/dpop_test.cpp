// DPoP proofs: the target URI rule, the exact header and payload texts, and jose's verdict
// on the proofs.

#include <gtest/gtest.h>

#include "support/jose_peer.h"
#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

// Index 0 is the header and 1 the payload. The index must not exceed the number of dots, since a
// failed find would wrap round to the start of the proof.
std::string decodedSegment(const std::string& proof, std::size_t index) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < index; ++i) begin = proof.find('.', begin) + 1;
  std::size_t end = proof.find('.', begin);
  // The last segment has no dot after it, so npos is passed on and substr takes the rest.
  auto bytes = Base64URL::decode(proof.substr(begin, end == std::string::npos ? end : end - begin));
  return bytes ? std::string(textOf(*bytes)) : "<not base64url>";
}

Date unixSeconds(double seconds) { return Date(Seconds(seconds)); }

TEST(DPoP, TargetURIs) {
  // An address without a value is one that must be refused. The others show what changes: scheme
  // and host become lower case, user, query and fragment go, a default port goes only with its own
  // scheme (80 for http, 443 for https), and an empty path becomes a slash. Dot segments and
  // percent escapes stay as written.
  struct Case {
    std::string_view address;
    std::optional<std::string_view> htu;
  } cases[] = {
      {"HTTPS://API.Example.COM:443/a/./b/%2f?q#f", "https://api.example.com/a/./b/%2f"},
      {"http://h:80/x", "http://h/x"},
      {"http://h:443/x", "http://h:443/x"},
      {"https://h:80/x", "https://h:80/x"},
      {"https://h:8443", "https://h:8443/"},
      {"https://h", "https://h/"},
      {"https://u:pw@h/p", "https://h/p"},
      {"http://[::1]:8080/p", "http://[::1]:8080/p"},
      {"wss://h:443/p", "wss://h:443/p"},
      {"file:///x", std::nullopt},
      {"mailto:a@b.c", std::nullopt},
      {"/relative/path", std::nullopt},
  };
  DeviceKey key = DeviceKey::software();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    auto url = URL::parse(c.address);
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(DPoP::targetURI(*url), c.htu);
    if (c.htu) {
      // A fixed time and id make the payload predictable, so the whole text can be compared.
      EXPECT_EQ(decodedSegment(DPoP::proof("GET", *url, std::nullopt, std::nullopt, key,
                                           unixSeconds(0), "j"),
                               1),
                R"({"htm":"GET","htu":")" + std::string(*c.htu) + R"(","iat":0,"jti":"j"})");
    } else {
      EXPECT_THROW(DPoP::proof("GET", *url, "t", std::nullopt, key, unixSeconds(0), "j"), DPoPError);
    }
  }
}

TEST(DPoP, ProofTexts) {
  DeviceKey key = DeviceKey::software();
  auto jwk = key.publicJWK();
  URL url = *URL::parse("https://h/p");
  // The lower-case method must come out as GET, and 12.9 seconds as 12.
  std::string proof = DPoP::proof("get", url, std::nullopt, std::nullopt, key, unixSeconds(12.9), "j");
  EXPECT_EQ(std::count(proof.begin(), proof.end(), '.'), 2);
  // The members appear in alphabetical order, inside jwk too.
  EXPECT_EQ(decodedSegment(proof, 0), R"({"alg":"ES256","jwk":{"crv":"P-256","kty":"EC","x":")" +
                                          jwk.x + R"(","y":")" + jwk.y + R"("},"typ":"dpop+jwt"})");
  EXPECT_EQ(decodedSegment(proof, 1), R"({"htm":"GET","htu":"https://h/p","iat":12,"jti":"j"})");
  std::string signature = proof.substr(proof.rfind('.') + 1);
  // 64 signature bytes are 512 bits, which take 86 base64url characters without padding.
  EXPECT_EQ(signature.size(), 86u);
  // The signature covers the first two segments together with the dot between them.
  std::string signingInput = proof.substr(0, proof.rfind('.'));
  EXPECT_TRUE(key.publicKey().isValidSignature(*Base64URL::decode(signature), bytesOf(signingInput)));
  // Same arguments, same first two segments; the signature is ECDSA's own.
  std::string again = DPoP::proof("get", url, std::nullopt, std::nullopt, key, unixSeconds(12.9), "j");
  EXPECT_EQ(again.substr(0, again.rfind('.')), signingInput);

  // Half a second before the epoch must give -1: the time is rounded down, where a plain cast to
  // integer would give 0. A token adds ath and a nonce adds nonce; the proof above, given neither,
  // has neither member.
  std::string early = DPoP::proof("POST", url, "tok", "n/1", key, unixSeconds(-0.5), "j");
  EXPECT_EQ(decodedSegment(early, 1),
            R"({"ath":")" + DPoP::accessTokenHash("tok") +
                R"(","htm":"POST","htu":"https://h/p","iat":-1,"jti":"j","nonce":"n/1"})");
  EXPECT_EQ(DPoP::accessTokenHash("tok").size(), 43u);
  EXPECT_EQ(DPoP::accessTokenHash("tok").find_first_of("+/="), std::string::npos);

  // A fresh jti per proof: 22 characters of base64url.
  auto jti = [&] {
    auto payload = nlohmann::json::parse(decodedSegment(
        DPoP::proof("GET", url, std::nullopt, std::nullopt, key, unixSeconds(1), std::nullopt), 1));
    return payload["jti"].get<std::string>();
  };
  // 22 characters are enough for 16 bytes, and two proofs with otherwise equal arguments must
  // differ here.
  std::string first = jti(), second = jti();
  EXPECT_EQ(first.size(), 22u);
  EXPECT_NE(first, second);

  // A method that isn't UTF-8 fails in the JSON writer rather than making a proof the
  // service can't read.
  EXPECT_ANY_THROW(DPoP::proof("G\xff", url, std::nullopt, std::nullopt, key, unixSeconds(1), "j"));
}

TEST(DPoP, JoseAcceptsOurProofsAndRejectsAlteredOnes) {
  DeviceKey key = DeviceKey::software();
  const std::string htu = "http://127.0.0.1:48123/v1/sync/x/pull";
  URL url = *URL::parse(htu);
  nlohmann::json proofs = nlohmann::json::array();
  for (std::string token : {"access-1", "a.b.c~token"}) {
    // Uses the current time and a generated id, because jose's verdict includes checks of iat and
    // jti.
    std::string proof = DPoP::proof("POST", url, token, std::nullopt, key, currentDate(), std::nullopt);
    // The expected values travel beside the proof, so the judge compares it with what was asked
    // for and not with its own contents.
    proofs.push_back({{"proof", proof}, {"htm", "POST"}, {"htu", htu}, {"token", token},
                      {"thumbprint", key.thumbprint()}});
  }
  auto results = testing::judgeWithJose({{"proofs", proofs}});
  ASSERT_TRUE(results.has_value()) << results.error();
  ASSERT_EQ(results->size(), 2u);
  for (const auto& r : *results) {
    SCOPED_TRACE(r.dump());
    // A check absent from the answer counts as false, so a judge that skips one fails the test.
    // The last three entries report on altered copies of the proof, which have to be rejected.
    for (const char* check : {"verified", "htm", "htu", "iat", "jti", "ath", "thumbprint",
                              "flipped0Rejected", "flipped1Rejected", "flipped2Rejected"}) {
      EXPECT_EQ(r.value(check, false), true) << check;
    }
  }
}

}  // namespace
}  // namespace zembrot::kit
