// Knowing a copy on disk by its signature when its stamp no longer tells. Such copies
// belong to the user (the installed AppImage, the backups): an app's own updater or a
// `cp` over one may change it while it is read, which must end as "not this version",
// never as a signal that takes the whole process down.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/identity.h"
#include "system/commands.h"
#include "test_engine.h"
#include "verify/verify.h"

namespace pello::engine {
namespace {

namespace fs = std::filesystem;
using pello::testing::read_text;
using pello::testing::TempDir;
using pello::testing::write_text;

std::string sh(const fs::path& dir, const std::string& script) {
  install::SystemCommands commands;
  auto ran = commands.run("/bin/sh", {"-c", "cd '" + dir.string() + "' && " + script});
  EXPECT_TRUE(ran && ran->success()) << script << "\n" << (ran ? ran->err : "not started");
  return ran ? ran->out : std::string();
}

std::string random_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

// Writes `bytes` over the file the way `cp` does: the same file, emptied first.
void write_over(const fs::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Removes the read hook however the test ends.
struct HookGuard {
  ~HookGuard() { verify::set_after_first_block({}); }
};

TEST(IdentityCheck, ACopyChangedWhileItIsCheckedIsNotTheVersionAndTheProcessLives) {
  ASSERT_GE(sodium_init(), 0);
  TempDir dir;
  const fs::path d = dir.path();
  // Several read blocks long, so that most of the file is read after the change.
  const std::string content = random_bytes((8 << 20) + 17);
  const std::string other = random_bytes(content.size());
  write_text(d / "signed.bin", content);

  unsigned char public_key[crypto_sign_PUBLICKEYBYTES], secret_key[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(public_key, secret_key);
  unsigned char ed_signature[crypto_sign_BYTES];
  crypto_sign_detached(ed_signature, nullptr, reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                       secret_key);
  write_text(d / "ed.pub", std::string(reinterpret_cast<char*>(public_key), sizeof public_key));
  write_text(d / "ed.sig", std::string(reinterpret_cast<char*>(ed_signature), sizeof ed_signature));
  sh(d, "minisign -G -W -p k.pub -s k.key >/dev/null"
        " && minisign -S -l -s k.key -m signed.bin -x legacy.sig -t 'version:1.0.0' >/dev/null");
  const std::vector<UpdateKey> keys = {
      {"test.app", SignatureScheme::ed25519, sh(d, "base64 -w0 ed.pub")},
      {"test.app", SignatureScheme::minisign, read_text(d / "k.pub")},
  };
  const catalog::ReleaseSignature signatures[] = {
      {SignatureScheme::ed25519, sh(d, "base64 -w0 ed.sig")},
      {SignatureScheme::minisign, read_text(d / "legacy.sig")},
  };

  const fs::path copy = d / "App.AppImage";
  struct Case {
    const char* what;
    std::function<void()> change;  // run once the check has read its first block
    Holds expected;
  } cases[] = {
      {"left alone", [] {}, Holds::yes},
      {"cut short", [&] { fs::resize_file(copy, content.size() / 2); }, Holds::no},
      {"emptied by a copy still under way", [&] { write_over(copy, other.substr(0, 100'000)); }, Holds::no},
      {"rewritten whole by a copy", [&] { write_over(copy, other); }, Holds::no},
      {"grown", [&] { std::ofstream(copy, std::ios::binary | std::ios::app) << other; }, Holds::no},
  };
  HookGuard guard;
  for (const auto& signature : signatures) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (signature.scheme == SignatureScheme::ed25519 ? ", ed25519" : ", minisign"));
      write_text(copy, content);
      std::optional<library::Stamp> stale = stamp_of(copy);
      ASSERT_TRUE(stale);
      stale->modified -= 1'000'000'000;
      const std::optional<library::Identity> identity = library::Identity{content.size(), signature};
      int changes = 0;
      verify::set_after_first_block([&](const fs::path&) {
        ++changes;
        c.change();
      });
      EXPECT_EQ(holds(Described{copy, "1.0.0", stale, identity}, "test.app", keys), c.expected);
      EXPECT_EQ(changes, 1) << "the file wasn't read through the hook";
      verify::set_after_first_block({});
    }
  }
}

}  // namespace
}  // namespace pello::engine
