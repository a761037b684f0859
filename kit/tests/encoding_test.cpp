/*
 * Checks the PKCE pair and the URL-safe Base64 coder through their public results alone. Fixed
 * vectors pin the exact text, while round trips tie the pieces together: a fresh pair is compared
 * with one rebuilt from its verifier, and random text is decoded again to count its bytes. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "zembrot/kit.h"

namespace zembrot::kit {
namespace {

TEST(PKCE, ChallengeOfTheRFC7636Example) {
  PKCE pkce("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(pkce.verifier, "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk");
  EXPECT_EQ(pkce.challenge, "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  EXPECT_EQ(PKCE::method, "S256");
}

TEST(PKCE, AFreshPairHasA43CharacterVerifierAndItsChallenge) {
  PKCE pkce;
  EXPECT_EQ(pkce.verifier.size(), 43u);
  // The challenge must depend on the verifier alone, so a pair rebuilt from that text arrives at
  // the same one.
  EXPECT_EQ(pkce.challenge, PKCE(pkce.verifier).challenge);
  EXPECT_NE(pkce.verifier, PKCE().verifier);
}

TEST(PKCE, EqualPairsHashEqual) {
  std::unordered_set<PKCE> pairs{PKCE("verifier-one"), PKCE("verifier-one"), PKCE("verifier-two")};
  EXPECT_EQ(pairs.size(), 2u);
  EXPECT_TRUE(pairs.contains(PKCE("verifier-two")));
  EXPECT_EQ(std::hash<PKCE>()(PKCE("v")), std::hash<PKCE>()(PKCE("v")));
}

TEST(Base64URL, EncodesWithTheURLAlphabetAndNoPadding) {
  EXPECT_EQ(Base64URL::encode("abc"), "YWJj");
  // The bits regroup as 111110 111111 1111(00), that is 62, 63 and 60: the two characters in which
  // the URL alphabet differs from the standard one, then "8".
  EXPECT_EQ(Base64URL::encode(Bytes{0xFB, 0xFF}), "-_8");
  EXPECT_EQ(Base64URL::encode(""), "");
  EXPECT_EQ(Base64URL::encode("a"), "YQ");
}

TEST(Base64URL, DecodesOnlyCanonicalUnpaddedText) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> bytes;
  } cases[] = {
      {"YWJj", "abc"},
      {"YWI", "ab"},
      {"", ""},
      {"-_8", "\xFB\xFF"},
      {"YWJj=", std::nullopt},   // padding
      {"YWJ", std::nullopt},     // a set bit a canonical encoding leaves clear
      {"Y", std::nullopt},       // one character cannot carry a byte
      {"YW+j", std::nullopt},    // the standard alphabet
      {"YW\nJj", std::nullopt},  // a line break
      {"YW Jj", std::nullopt},
  };
  for (const auto& c : cases) {
    auto decoded = Base64URL::decode(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded.has_value()) << c.text;
      EXPECT_EQ(textOf(*decoded), *c.bytes) << c.text;
    } else {
      EXPECT_FALSE(decoded.has_value()) << c.text;
    }
  }
}

TEST(Base64URL, RandomTextHasTheEncodedLengthAndAlphabet) {
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  // Six bits go into each character, rounded up: 16 bytes are 128 bits and need 22 characters, 32
  // bytes are 256 bits and need 43.
  for (auto [count, length] : {std::pair{16u, 22u}, std::pair{32u, 43u}, std::pair{0u, 0u}}) {
    std::string text = Base64URL::random(count);
    EXPECT_EQ(text.size(), length);
    EXPECT_EQ(text.find_first_not_of(alphabet), std::string::npos) << text;
    auto decoded = Base64URL::decode(text);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->size(), count);
  }
  std::set<std::string> drawn;
  for (int i = 0; i < 20; ++i) drawn.insert(Base64URL::random(16));
  EXPECT_EQ(drawn.size(), 20u);
}

}  // namespace
}  // namespace zembrot::kit
