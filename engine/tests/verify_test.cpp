// Download verification against signatures and keys made by the real minisign and
// openssl tools, each Minisign case also judged by `minisign -V` itself.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "system/commands.h"
#include "test_engine.h"
#include "verify/verify.h"
#include "zembrot/text.h"

namespace pello::verify {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Runs a shell script in `dir`; its standard output, or a test failure.
std::string sh(const fs::path& dir, const std::string& script) {
  install::SystemCommands commands;
  auto ran = commands.run("/bin/sh", {"-c", "cd '" + dir.string() + "' && " + script});
  // EXPECT, since ASSERT can't be used in a function that returns a value; the test goes on with
  // whatever was printed. A pipeline reports only its last command's status, so a failure earlier
  // in one has to be noticed by the caller.
  EXPECT_TRUE(ran && ran->success()) << script << "\n" << (ran ? ran->err : "not started");
  return ran ? ran->out : std::string();
}

bool shell_succeeds(const fs::path& dir, const std::string& script) {
  install::SystemCommands commands;
  auto ran = commands.run("/bin/sh", {"-c", "cd '" + dir.string() + "' && " + script + " >/dev/null 2>&1"});
  return ran && ran->success();
}

// Lines count from 0, and the text must hold at least `index` line breaks: past the last one find
// gives npos, and npos + 1 is 0, which starts over at the first line.
std::string line_of(const std::string& text, std::size_t index) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  return text.substr(start, text.find('\n', start) - start);
}

// The text with line `index` replaced (or, with `insert`, a line put before it).
std::string with_line(const std::string& text, std::size_t index, const std::string& line, bool insert = false) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < index; ++i) start = text.find('\n', start) + 1;
  // Inserting resumes at start - 1, the break that ended the previous line and now ends the new
  // one: "a\nb\n" with "" put in at 1 gives "a\n\nb\n". Replacing resumes at the old line's own
  // break and gives "a\n\n". Inserting therefore needs an index of at least 1.
  return text.substr(0, start) + line + (insert ? text.substr(start - 1) : text.substr(text.find('\n', start)));
}

// Folds the result into one string that a table row can hold. An error must be of the Verification
// kind, even when the cause is a file that can't be read.
std::string verification_message(const std::expected<void, PelloError>& result) {
  if (result) return "ok";
  EXPECT_NE(result.error().as<PelloError::Verification>(), nullptr) << result.error().message();
  return result.error().message();
}

// The doubled backslash leaves \t for the shell's printf, which turns it into the real tab between
// the comment's items.
const std::string kTrusted = "timestamp:1\\tfile:art.bin\\tversion:2.0.0";

// Each row has two verdicts because they may differ: minisign checks the signatures but knows
// nothing of the version the caller wants. So "release of another version" must be refused by
// verify_download and accepted by the tool.
TEST(MinisignVerification, AgreesWithTheMinisignTool) {
  TempDir dir;
  const fs::path d = dir.path();
  // -W makes keys without a password, so no step waits at a prompt. -l asks for the legacy form,
  // which signs the file itself instead of its hash.
  sh(d, "head -c 100000 /dev/urandom > art.bin"
        " && minisign -G -W -p k.pub -s k.key >/dev/null && minisign -G -W -p k2.pub -s k2.key >/dev/null"
        " && minisign -S -s k.key -m art.bin -x pre.sig -t \"$(printf '" + kTrusted + "')\" >/dev/null"
        " && minisign -S -l -s k.key -m art.bin -x legacy.sig -t \"$(printf '" + kTrusted + "')\" >/dev/null"
        " && minisign -S -s k2.key -m art.bin -x other.sig -t \"$(printf '" + kTrusted + "')\" >/dev/null"
        " && minisign -S -s k.key -m art.bin -x nover.sig -t \"$(printf 'timestamp:1\\tfile:art.bin')\" >/dev/null");
  std::string flipped = read_text(d / "art.bin");
  flipped[5000] = static_cast<char>(flipped[5000] ^ 1);
  write_text(d / "flipped.bin", flipped);
  const std::string pub = read_text(d / "k.pub");
  const std::string pub_base64 = sh(d, "base64 -w0 k.pub");
  const std::string prehashed = read_text(d / "pre.sig");
  const std::string legacy = read_text(d / "legacy.sig");
  // The two algorithms the rows name.
  ASSERT_EQ(decode(line_of(prehashed, 1), "x")->substr(0, 2), "ED");
  // The first two bytes of the decoded signature line name the algorithm. If both files came out
  // in one form, the legacy rows would silently repeat the prehashed ones.
  ASSERT_EQ(decode(line_of(legacy, 1), "x")->substr(0, 2), "Ed");
  // The bare key line decodes to 42 bytes that aren't UTF-8 (random key id and key).
  const std::string key_line = line_of(pub, 1);
  // The row that passes this line as the key expects "key: not text", which depends on these bytes
  // not being UTF-8, so the test stops here should random ones happen to be.
  ASSERT_FALSE(zembrot::is_valid_utf8(*decode(key_line, "x")));

  // notRun is for rows that can't be put to the tool: it reads a signature file in its plain form,
  // not wrapped in Base64, and the command below takes its key from k.pub, not from the row.
  enum class Tool { ok, fails, notRun };
  struct Case {
    std::string what;
    std::string key;
    std::string signature;
    fs::path file;
    // Matched as text against the comment's version item: 2.0 is refused for a release signed as
    // 2.0.0, though the version ordering treats such forms as equal.
    std::string version;
    std::string expected;  // "ok" or the error's message
    Tool tool;
  } cases[] = {
      {"prehashed, key as the file text", pub, prehashed, "art.bin", "2.0.0", "ok", Tool::ok},
      {"legacy, key as Base64 of the file", pub_base64, legacy, "art.bin", "2.0.0", "ok", Tool::ok},
      {"signature as Base64 of its file", pub, sh(d, "base64 -w0 pre.sig"), "art.bin", "2.0.0", "ok", Tool::notRun},
      {"one byte flipped", pub, prehashed, "flipped.bin", "2.0.0", "the signature doesn't match the file",
       Tool::fails},
      {"legacy, one byte flipped", pub, legacy, "flipped.bin", "2.0.0", "the signature doesn't match the file",
       Tool::fails},
      {"second key pair", pub, read_text(d / "other.sig"), "art.bin", "2.0.0",
       "the signature was made with another key", Tool::fails},
      {"trusted comment edited", pub,
       with_line(prehashed, 2, "trusted comment: timestamp:1\tfile:art.bin\tversion:2.0.1"), "art.bin", "2.0.0",
       "the trusted comment's signature doesn't match", Tool::fails},
      {"release of another version", pub, prehashed, "art.bin", "2.0", "the signature is for version 2.0.0, not 2.0",
       Tool::ok},
      {"comment without a version item", pub, read_text(d / "nover.sig"), "art.bin", "2.0.0",
       "the signature is for version unknown, not 2.0.0", Tool::ok},
      {"second line empty", pub, with_line(prehashed, 1, "", true), "art.bin", "2.0.0",
       "the signature is malformed: no trusted comment", Tool::fails},
      {"three lines", pub, prehashed.substr(0, prehashed.rfind('\n', prehashed.size() - 2)), "art.bin", "2.0.0",
       "the signature is malformed: expected four lines", Tool::fails},
      {"key as Base64 of the bare key line", key_line, prehashed, "art.bin", "2.0.0",
       "the public key is malformed: key: not text", Tool::notRun},
      {"missing file", pub, prehashed, "missing.bin", "2.0.0",
       "couldn't read the file: No such file or directory (os error 2)", Tool::fails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UpdateKey> keys = {{"test.app", SignatureScheme::minisign, c.key}};
    std::string got = verification_message(
        verify_download("test.app", c.version, c.signature, SignatureScheme::minisign, d / c.file, keys));
    EXPECT_EQ(got, c.expected == "ok" ? "ok" : "verification failed: " + c.expected);
    if (c.tool == Tool::notRun) continue;
    write_text(d / "case.sig", c.signature);
    EXPECT_EQ(shell_succeeds(d, "minisign -V -p k.pub -x case.sig -m '" + c.file.string() + "'"), c.tool == Tool::ok);
  }
}

// S + L, the same signature with a scalar that isn't reduced.
std::string with_unreduced_scalar(std::string signature) {
  // L is the order of the group Ed25519 works in, stored lowest byte first like S. Adding it
  // leaves the point that S yields unchanged, so it takes a range check on S to tell the two
  // signatures apart.
  static const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                          0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                          0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    // S is the second half of the 64 bytes. The cast keeps bytes from 0x80 up from turning
    // negative where char is signed. A low byte of 0x20 gives 0x20 + 0xed = 0x10d: 0x0d is stored
    // and 1 carried. As S is below L and L below 2^253, nothing is carried out of the last byte.
    unsigned sum = static_cast<unsigned char>(signature[32 + i]) + order[i] + carry;
    signature[32 + i] = static_cast<char>(sum & 0xff);
    carry = sum >> 8;
  }
  return signature;
}

// The bytes go through a file because they may include zeros, which a command line can't carry.
// The system's base64 encodes them, so the decoder under test meets independent input.
std::string base64(const fs::path& dir, const std::string& bytes) {
  write_text(dir / "bytes.bin", bytes);
  return sh(dir, "base64 -w0 bytes.bin");
}

// Sets unused low bits in the last character before the padding.
std::string with_trailing_bits(std::string text) {
  std::size_t at = text.find_last_not_of('=');
  // A 64-byte signature fills 86 characters with 4 bits to spare, so its last one is A, Q, g or w
  // (0, 16, 32, 48) and moves up by one. A 32-byte key fills 43 with 2 to spare and may end in
  // others, such as E; x (49, binary 110001) still sets an unused bit there.
  text[at] = text[at] == 'A' ? 'B' : text[at] == 'Q' ? 'R' : text[at] == 'g' ? 'h' : 'x';
  return text;
}

std::string spread_out(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    // A gap follows every tenth character, by turns a space with a tab (after index 9) and a CR LF
    // (after index 19). Ten isn't a multiple of four, so gaps also fall inside a Base64 group.
    if (i % 10 == 9) out += i % 20 == 19 ? "\r\n" : " \t";
  }
  return "  " + out + "\n";
}

TEST(Ed25519Verification, AgreesWithOpenssl) {
  TempDir dir;
  const fs::path d = dir.path();
  // The DER form of an Ed25519 public key ends in the 32 raw key bytes; tail drops the header
  // before them.
  const std::string to_key = " -pubout -outform DER | tail -c 32 | base64 -w0";
  sh(d, "head -c 65537 /dev/urandom > art.bin && openssl genpkey -algorithm ed25519 -out k.pem"
        " && openssl genpkey -algorithm ed25519 -out k2.pem");
  const std::string key = sh(d, "openssl pkey -in k.pem" + to_key);
  const std::string other_key = sh(d, "openssl pkey -in k2.pem" + to_key);
  const std::string signature = sh(d, "openssl pkeyutl -sign -rawin -inkey k.pem -in art.bin | base64 -w0");
  // 32 bytes make 44 characters and 64 make 88. Checking this catches an openssl that failed
  // inside a pipeline, before the code below indexes into all 64 signature bytes.
  ASSERT_EQ(key.size(), 44u);
  ASSERT_EQ(signature.size(), 88u);
  const std::string raw_signature = *decode(signature, "x");
  const std::string unreduced = base64(d, with_unreduced_scalar(raw_signature));
  const std::string zero_key = base64(d, std::string(32, '\0'));
  // y = 2 gives x² = 3 / (4d + 1), which has no root modulo 2^255 - 19.
  const std::string no_point = base64(d, std::string("\x02", 1) + std::string(31, '\0'));

  auto ed = [](std::string text) { return UpdateKey{"test.app", SignatureScheme::ed25519, std::move(text)}; };
  // Ten random bytes stand in as the key text. The row that lists this key first still expects the
  // complaint about the ed25519 text after it.
  const UpdateKey minisign_key{"test.app", SignatureScheme::minisign, read_text(d / "art.bin").substr(0, 10)};
  struct Case {
    std::string what;
    // One candidate that fits is enough, wherever it stands. If none does, the last one's reason
    // is reported: a malformed key followed by a wrong one gives "doesn't match the file". Having
    // no candidate for the product gives a message of its own.
    std::vector<UpdateKey> keys;
    std::string signature;
    std::string expected;
  } cases[] = {
      {"good", {ed(key)}, signature, "ok"},
      {"spaces and line breaks in the Base64", {ed(spread_out(key))}, spread_out(signature), "ok"},
      {"S + L", {ed(key)}, unreduced, "the signature doesn't match the file"},
      {"all-zero key", {ed(zero_key)}, signature, "the signature doesn't match the file"},
      {"32 bytes that are no point", {ed(no_point)}, signature, "the public key is malformed: signature error"},
      {"key with non-zero trailing bits", {ed(with_trailing_bits(key))}, signature,
       "the public key is malformed: key: non-zero trailing bits"},
      {"signature with non-zero trailing bits", {ed(key)}, with_trailing_bits(signature),
       "the signature is malformed: signature: non-zero trailing bits"},
      {"key without its padding", {ed(key.substr(0, 43))}, signature, "the public key is malformed: key: invalid length"},
      {"key of 31 bytes", {ed(base64(d, std::string(31, 'k')))}, signature, "the public key is malformed: not 32 bytes"},
      {"signature of 63 bytes", {ed(key)}, base64(d, raw_signature.substr(0, 63)),
       "the signature is malformed: not 64 bytes"},
      {"another product's key", {{"test.other", SignatureScheme::ed25519, key}}, signature,
       "no update key is pinned for this product"},
      {"first of two candidates wrong", {ed(other_key), ed(key)}, signature, "ok"},
      {"only the last candidate's reason", {ed("not base64!"), ed(other_key)}, signature,
       "the signature doesn't match the file"},
      {"no key", {}, signature, "no update key is pinned for this product"},
      {"malformed only candidate and a key of the other scheme", {minisign_key, ed("not base64!")}, signature,
       "the public key is malformed: key: invalid character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string got = verification_message(
        verify_download("test.app", "1.0.0", c.signature, SignatureScheme::ed25519, d / "art.bin", c.keys));
    EXPECT_EQ(got, c.expected == "ok" ? "ok" : "verification failed: " + c.expected);
  }
  // openssl agrees: the signature verifies, S + L doesn't.
  write_text(d / "good.sig", raw_signature);
  write_text(d / "unreduced.sig", with_unreduced_scalar(raw_signature));
  const std::string openssl_verify = "openssl pkeyutl -verify -rawin -inkey k.pem -in art.bin -sigfile ";
  EXPECT_TRUE(shell_succeeds(d, openssl_verify + "good.sig"));
  EXPECT_FALSE(shell_succeeds(d, openssl_verify + "unreduced.sig"));
}

// A digest computed as the file arrived stands for the file: a prehashed signature is
// checked against it without the file being read, and a digest of other bytes fails.
TEST(MinisignVerification, APrehashFromTheDownloadStandsForTheFile) {
  TempDir dir;
  const fs::path d = dir.path();
  sh(d, "head -c 100000 /dev/urandom > art.bin && minisign -G -W -p k.pub -s k.key >/dev/null"
        " && minisign -S -s k.key -m art.bin -x pre.sig -t 'version:2.0.0' >/dev/null"
        " && minisign -S -l -s k.key -m art.bin -x legacy.sig -t 'version:2.0.0' >/dev/null");
  const std::string bytes = read_text(d / "art.bin");
  auto digest_of = [](std::string_view data, std::size_t piece) {
    Prehash prehash;
    // substr shortens the last piece: 100000 bytes in pieces of 999 are 100 full ones and one of
    // 100. `piece` must be above 0, or the loop wouldn't advance.
    for (std::size_t at = 0; at < data.size(); at += piece) prehash.update(data.substr(at, piece));
    return prehash.digest();
  };
  std::string flipped = bytes;
  flipped[5000] = static_cast<char>(flipped[5000] ^ 1);
  struct Case {
    const char* what;
    std::string signature;
    // gone.bin is never created, so "ok" there shows that the file wasn't needed. The other two
    // rows pair the intact art.bin with the digest of the flipped bytes: the prehashed signature
    // must fail by the digest, the legacy one pass by the file.
    fs::path file;
    std::optional<std::string> prehash;
    std::string expected;
  } cases[] = {
      {"prehashed, the file gone", read_text(d / "pre.sig"), "gone.bin", digest_of(bytes, 16384), "ok"},
      {"prehashed, uneven pieces", read_text(d / "pre.sig"), "gone.bin", digest_of(bytes, 999), "ok"},
      {"prehashed, other bytes arrived", read_text(d / "pre.sig"), "art.bin", digest_of(flipped, 16384),
       "verification failed: the signature doesn't match the file"},
      {"legacy: the file itself is read", read_text(d / "legacy.sig"), "art.bin", digest_of(flipped, 16384), "ok"},
  };
  EXPECT_TRUE(is_prehashed_minisign(read_text(d / "pre.sig")));
  EXPECT_FALSE(is_prehashed_minisign(read_text(d / "legacy.sig")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<UpdateKey> keys = {{"test.app", SignatureScheme::minisign, read_text(d / "k.pub")}};
    EXPECT_EQ(verification_message(verify_download("test.app", "2.0.0", c.signature, SignatureScheme::minisign,
                                                   d / c.file, keys, c.prehash)),
              c.expected);
  }
}

// A file of `size` bytes: 1 MiB of `head` bytes, then a hole (so that hundreds of MiB
// cost no disk), with byte `mark_at` set to 1 when given.
void sparse_file(const fs::path& path, const std::string& head, std::uint64_t size,
                 std::optional<std::uint64_t> mark_at = std::nullopt) {
  write_text(path, head);
  if (mark_at) {
    // `in` has to go with `out`, which alone would empty the file. Writing past the end leaves a
    // hole that reads as zeros, so a 1 beyond the head is sure to be a change. The resize comes
    // last and would cut off a mark at or past `size`.
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(*mark_at));
    out.put('\1');
  }
  fs::resize_file(path, size);
}

// Whole-file signatures of artifacts past every read cap: the file is checked at the size
// it has, and a single changed byte far into it still fails.
TEST(Verification, WholeFileSignaturesOfLargeArtifacts) {
  TempDir dir;
  const fs::path d = dir.path();
  constexpr std::uint64_t MiB = std::uint64_t{1} << 20;
  std::string head(MiB, '\0');
  randombytes_buf(head.data(), head.size());
  ASSERT_EQ(sodium_init() < 0, false);
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES], secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(public_key, secret_key);
  const UpdateKey ed_key{"test.app", SignatureScheme::ed25519,
                         base64(d, std::string(reinterpret_cast<char*>(public_key), sizeof public_key))};
  sh(d, "minisign -G -W -p k.pub -s k.key >/dev/null");
  const UpdateKey minisign_key{"test.app", SignatureScheme::minisign, read_text(d / "k.pub")};

  // Signs the file as it is now with the given scheme (minisign's legacy form signs the
  // whole file too).
  auto sign = [&](const fs::path& file, SignatureScheme scheme) {
    if (scheme == SignatureScheme::minisign) {
      sh(d, "minisign -S -l -s k.key -m '" + file.string() + "' -x case.sig -t 'version:1.0.0' >/dev/null");
      return read_text(d / "case.sig");
    }
    // Mapped: the file is the test's own and mostly a hole, and signing needs it whole.
    const auto size = static_cast<std::size_t>(fs::file_size(file));
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    // The mapping outlives the descriptor, so fd can be closed at once.
    void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    EXPECT_NE(bytes, MAP_FAILED);
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, static_cast<const unsigned char*>(bytes), size, secret_key);
    ::munmap(bytes, size);
    return base64(d, std::string(reinterpret_cast<char*>(signature), sizeof signature));
  };

  struct Case {
    const char* what;
    SignatureScheme scheme;
    // read_file's default cap is 64 MiB: 60 MiB lies under it, 65 MiB just over and 600 MiB far
    // over.
    std::uint64_t size;
    bool flipped;  // a byte past 64 MiB changed after signing
  } cases[] = {
      {"ed25519, 60 MiB", SignatureScheme::ed25519, 60 * MiB, false},
      {"ed25519, 65 MiB", SignatureScheme::ed25519, 65 * MiB, false},
      {"ed25519, 600 MiB", SignatureScheme::ed25519, 600 * MiB, false},
      {"ed25519, 65 MiB, one byte flipped", SignatureScheme::ed25519, 65 * MiB, true},
      {"legacy minisign, 65 MiB", SignatureScheme::minisign, 65 * MiB, false},
      {"legacy minisign, 65 MiB, one byte flipped", SignatureScheme::minisign, 65 * MiB, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = d / "art.bin";
    sparse_file(file, head, c.size);
    const std::string signature = sign(file, c.scheme);
    // The change has to come after signing, or the signature would cover it. Offset 64 MiB + 5
    // lies inside a 65 MiB file, and a check that stopped at 64 MiB would miss it.
    if (c.flipped) sparse_file(file, head, c.size, 64 * MiB + 5);
    const UpdateKey& key = c.scheme == SignatureScheme::ed25519 ? ed_key : minisign_key;
    std::string got = verification_message(verify_download("test.app", "1.0.0", signature, c.scheme, file, {key}));
    EXPECT_EQ(got, c.flipped ? "verification failed: the signature doesn't match the file" : "ok");
    fs::remove(file);
  }
}

TEST(Verification, Base64Faults) {
  // The k of "aGk=" is 36, binary 100100, and its two low bits are unused; the l of "aGl=" is 37
  // and sets one, though the bytes would be the same. One literal is split after \x83 because the
  // hex escape would otherwise take in the a that follows.
  struct Case {
    std::string text;
    std::string expected;  // the bytes, or the message
    bool ok;
  } cases[] = {
      {"aGk=", "hi", true},
      {"\xE2\x80\x83" "aG\xC2\x85k=\n", "hi", true},  // em space and next line are White_Space
      {"", "", true},
      {"aGk", "key: invalid length", false},
      {"aGk==", "key: invalid length", false},
      {"aG===", "key: invalid padding", false},
      {"aG==aGk=", "key: invalid padding", false},
      {"aG-k", "key: invalid character", false},
      {"aGk\xFF", "key: invalid character", false},
      {"aGl=", "key: non-zero trailing bits", false},
  };
  for (const Case& c : cases) {
    auto got = decode(c.text, "key");
    EXPECT_EQ(got.has_value(), c.ok) << c.text;
    EXPECT_EQ(got ? *got : got.error(), c.expected) << c.text;
  }
}

// Items are separated by tabs, and a value runs from the first colon to the next tab, so
// "version:2:extra" gives "2:extra". A name without a colon, with a capital or after a space
// doesn't count.
TEST(Verification, TrustedCommentTakesTheLastVersionItem) {
  struct Case {
    std::string text;
    // An item with nothing after its colon gives an empty string, which is kept apart from having
    // no item at all.
    std::optional<std::string> version;
  } cases[] = {
      {"timestamp:1\tfile:a.bin\tversion:2.0.0", "2.0.0"},
      {"version:1\tversion:2:extra", "2:extra"},
      {"version\tVersion:3\t version:4", std::nullopt},
      {"version:", ""},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TrustedComment::parse(c.text).version, c.version) << c.text;
}

}  // namespace
}  // namespace pello::verify
