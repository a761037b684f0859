#include "zembrot/base64url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zembrot::base64url {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Base64url, EncodesWithoutPaddingInTheUrlAlphabet) {
  EXPECT_EQ(encode(std::string_view("")), "");
  EXPECT_EQ(encode(std::string_view("A")), "QQ");
  EXPECT_EQ(encode(std::string_view("AB")), "QUI");
  EXPECT_EQ(encode(std::string_view("ABC")), "QUJD");
  // 0xFB 0xFF uses both characters that differ from standard Base64.
  const std::vector<std::uint8_t> high = {0xFB, 0xFF, 0xBF};
  EXPECT_EQ(encode(high), "-_-_");
}

TEST(Base64url, RefusesEverythingButTheCanonicalUnpaddedForm) {
  // Each would decode to some bytes under a lenient decoder; each must be refused.
  const char* refused[] = {
      "QQ==",   // padding
      "QQ=",    // partial padding
      "a+b/",   // standard alphabet
      " QQ",    // white space, leading
      "QQ ",    // white space, trailing
      "Q\nQ",   // white space, inside
      "Q",      // length 1: one character is no whole byte
      "QUJDR",  // length 5
      "QR",     // unused low bits not zero ("QQ" is the canonical spelling of "A")
      "QUJ",    // canonical is "QUI"
      "QU\xC3\xA9",  // non-ASCII
  };
  for (const char* text : refused) EXPECT_EQ(decode(text), std::nullopt) << text;
  EXPECT_EQ(decode(std::string_view("QQ\0", 3)), std::nullopt);
}

TEST(Base64url, AcceptsCanonicalTextAndRoundTrips) {
  EXPECT_EQ(decode("QQ"), bytes_of("A"));
  EXPECT_EQ(decode(""), std::vector<std::uint8_t>{});
  EXPECT_EQ(decode("-_-_"), (std::vector<std::uint8_t>{0xFB, 0xFF, 0xBF}));
  std::vector<std::uint8_t> all;
  for (int i = 0; i < 256; ++i) {
    all.push_back(static_cast<std::uint8_t>(i));
    std::vector<std::uint8_t> prefix(all.begin(), all.end());
    EXPECT_EQ(decode(encode(prefix)), prefix) << i;
  }
}

}  // namespace
}  // namespace zembrot::base64url
