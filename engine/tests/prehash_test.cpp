// The BLAKE2b-512 a download hashes as its pieces arrive, judged by two outside
// references: coreutils' b2sum over the file on disk and libsodium's one-shot hash of
// the whole content. The sizes are where a streamed hash goes wrong: nothing at all, one
// byte, the edges of a hash block and of a download piece, pieces of uneven sizes (and
// an empty one), and a file large enough to cross many of both.

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "api/http_backend.h"
#include "support/api_backend.h"
#include "support/api_loopback_server.h"
#include "support/api_run.h"
#include "system/commands.h"
#include "test_engine.h"
#include "verify/verify.h"

namespace pello::verify {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHashBlock = 128;         // BLAKE2b's block
constexpr std::size_t kDownloadPiece = 256 * 1024;  // the largest run a download hands on

std::string seeded_bytes(std::size_t size) {
  std::mt19937_64 random(size);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

std::string blake2b_hex(const std::string& digest) {
  std::string text(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), reinterpret_cast<const unsigned char*>(digest.data()), digest.size());
  text.pop_back();
  return text;
}

std::string sodium_one_shot(const std::string& bytes) {
  if (sodium_init() < 0) ADD_FAILURE() << "libsodium didn't start";
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  return blake2b_hex(digest);
}

// b2sum's digest of the file: the first word of its line.
std::string b2sum_of(const fs::path& file) {
  install::SystemCommands commands;
  auto ran = commands.run("b2sum", {"--", file.string()});
  EXPECT_TRUE(ran && ran->success()) << (ran ? ran->err : "b2sum didn't start");
  return ran ? ran->out.substr(0, ran->out.find(' ')) : std::string();
}

TEST(Prehash, PiecesAsTheyArriveHashLikeTheWholeFile) {
  struct Case {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> pieces;  // how the test feeds it; the rest as one last piece
  };
  const Case cases[] = {
      {"empty", 0, {}},
      {"one byte", 1, {}},
      {"one hash block", kHashBlock, {}},
      {"one hash block and a byte, the byte alone", kHashBlock + 1, {kHashBlock}},
      {"exactly one download piece", kDownloadPiece, {}},
      {"one piece less a byte", kDownloadPiece - 1, {}},
      {"one piece and a byte", kDownloadPiece + 1, {kDownloadPiece}},
      {"uneven pieces, one of them empty",
       3 * kDownloadPiece + 77,
       {1, kHashBlock - 1, 0, kHashBlock, kHashBlock + 1, 4095, kDownloadPiece, 65537, kDownloadPiece - 3}},
      {"64 MiB and three bytes, in download pieces", (64u << 20) + 3, std::vector<std::size_t>(256, kDownloadPiece)},
      {"3 MiB in pieces of a socket's odd reads, none on a batch's edge", (3u << 20) + 5,
       std::vector<std::size_t>(192, 16381)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = seeded_bytes(c.size);
    const std::string expected = sodium_one_shot(bytes);

    // Copied, and taken whole: the row's pieces alternate between the two, so bytes
    // taken whole follow bytes still gathered for a copied batch.
    Prehash fed, taken;
    std::size_t at = 0;
    bool take = false;
    auto feed_both = [&](std::string_view piece) {
      fed.update(piece);
      if (take) {
        std::string given(piece);
        taken.take(given);
        EXPECT_TRUE(given.empty()) << "the bytes taken are handed over";
      } else {
        taken.update(piece);
      }
      take = !take;
    };
    for (std::size_t piece : c.pieces) {
      feed_both(std::string_view(bytes).substr(at, piece));
      at += piece;
    }
    ASSERT_LE(at, bytes.size());
    feed_both(std::string_view(bytes).substr(at));
    EXPECT_EQ(blake2b_hex(fed.digest()), expected) << "fed in the row's pieces";
    EXPECT_EQ(blake2b_hex(taken.digest()), expected) << "fed in the row's pieces, every other one taken";

    // A real download from a loopback server, hashed in whatever pieces the connection
    // gives.
    api::testing::LoopbackServer server(
        [&bytes](const api::testing::RecordedRequest&) { return api::testing::respond(200, bytes); });
    api::HttpBackend backend = api::testing::make_backend(server.url(), api::testing::no_environment());
    testing::TempDir dir;
    const fs::path file = dir.path() / "artifact";
    Prehash arriving;
    std::size_t handed_on = 0, calls = 0;
    auto downloaded = api::testing::run(backend.download(server.url("/a"), file, c.size, std::nullopt, nullptr,
                                                         [&](std::string& piece) {
                                                           handed_on += piece.size();
                                                           ++calls;
                                                           arriving.take(piece);
                                                         }));
    ASSERT_TRUE(downloaded.has_value()) << downloaded.error().message();
    EXPECT_EQ(handed_on, c.size);
    // Handed on (and written) in runs of up to 256 KiB, not in curl's pieces of 16 KiB;
    // only a pause of the line cuts a run short.
    EXPECT_LE(calls, c.size / (32 * 1024) + 1);
    EXPECT_EQ(blake2b_hex(arriving.digest()), expected) << "hashed while downloading";
    EXPECT_EQ(b2sum_of(file), expected) << "b2sum of the file on disk";
  }
}

// A download given up ends its hash without a digest: whatever is still waiting to be
// hashed is dropped and its thread ends, however much was fed.
TEST(Prehash, GivenUpWithoutItsDigest) {
  const std::string bytes = seeded_bytes(4u << 20);
  for (std::size_t piece : {std::size_t{16384}, kDownloadPiece}) {
    SCOPED_TRACE(piece);
    Prehash abandoned;
    for (std::size_t at = 0; at < bytes.size(); at += piece) abandoned.update(std::string_view(bytes).substr(at, piece));
  }
  Prehash never_fed;
}

}  // namespace
}  // namespace pello::verify
