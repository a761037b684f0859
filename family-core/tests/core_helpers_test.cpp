/*
 * Exercises small helpers against real system behaviour: error texts, whole-file replacement,
 * directory creation, thread names, UTF-8 and text functions, and the replaceable clock. The file
 * tests each work in a folder made by fresh_folder and remove it at the end. The expected messages
 * and the /proc path are those of Linux.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "zembrot/atomic_file.h"
#include "zembrot/handshake.h"
#include "zembrot/text.h"
#include "zembrot/thread_name.h"

namespace fs = std::filesystem;

namespace zembrot {
namespace {

fs::path fresh_folder(const std::string& name) {
  // The process id keeps test runs that overlap apart. A folder left by an earlier process with
  // the same id is cleared first, so a listing shows only what this test wrote.
  fs::path dir = fs::temp_directory_path() / ("zembrot-core-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

TEST(OsErrorText, UsesTheCLocaleTextAndTheNumber) {
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(EISDIR), "Is a directory (os error 21)");
}

TEST(AtomicWrite, ReplacesTheTargetWhole) {
  fs::path dir = fresh_folder("replace");
  fs::path target = dir / "settings.json";
  ASSERT_TRUE(atomic_write(target, "settings.json.1.tmp", "first"));
  ASSERT_TRUE(atomic_write(target, "settings.json.1.tmp", "second"));
  EXPECT_EQ(*read_file(target), "second");
  // A single name left shows that the temporary file is gone after both writes, which reading the
  // target alone would not.
  EXPECT_EQ(names_in(dir), std::set<std::string>{"settings.json"});
  fs::remove_all(dir);
}

TEST(AtomicWrite, OntoADirectoryFailsAndLeavesNoTemporaryFile) {
  fs::path dir = fresh_folder("onto-dir");
  // A rename cannot put a regular file over a directory, so the write has to fail; the listing
  // then proves that no .tmp file stays beside it.
  fs::create_directory(dir / "settings.json");
  auto written = atomic_write(dir / "settings.json", "settings.json.7.tmp", "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "Is a directory (os error 21)");
  EXPECT_EQ(names_in(dir), std::set<std::string>{"settings.json"});
  fs::remove_all(dir);
}

TEST(AtomicWrite, ReplacesALeftoverTemporaryFileOfTheSameName) {
  fs::path dir = fresh_folder("leftover");
  // The stream is a temporary that closes at the end of this statement, so "half" is on disk
  // before atomic_write runs.
  std::ofstream(dir / "library.json.9.tmp") << "half";
  ASSERT_TRUE(atomic_write(dir / "library.json", "library.json.9.tmp", "{}"));
  EXPECT_EQ(names_in(dir), std::set<std::string>{"library.json"});
  fs::remove_all(dir);
}

TEST(AtomicWrite, IntoAMissingFolderFails) {
  fs::path dir = fresh_folder("missing");
  auto written = atomic_write(dir / "nope" / "x.json", "x.json.1.tmp", "{}");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "No such file or directory (os error 2)");
  fs::remove_all(dir);
}

TEST(CreateDirectories, BelowARegularFileIsNotADirectory) {
  fs::path dir = fresh_folder("below-file");
  std::ofstream(dir / "file") << "x";
  // The qualified name keeps argument-dependent lookup from also considering
  // std::filesystem::create_directories, which the fs::path argument would bring in.
  auto made = zembrot::create_directories(dir / "file" / "sub");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().message, "Not a directory (os error 20)");
  EXPECT_TRUE(zembrot::create_directories(dir / "a" / "b" / "c"));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  fs::remove_all(dir);
}

TEST(ThreadName, LongNamesAreCutToFifteenBytes) {
  std::string seen;
  std::thread worker([&] {
    // Linux keeps 16 bytes for a thread name including the final null, so 15 of these 20 remain.
    set_thread_name("zembrot-local-server");
    // Read inside the worker, because its /proc entry disappears when the thread ends.
    std::ifstream comm("/proc/self/task/" + std::to_string(gettid()) + "/comm");
    std::getline(comm, seen);
  });
  worker.join();
  EXPECT_EQ(seen, "zembrot-local-s");
}

// The surrogate case gives three marks because ED may only be followed by 80 to 9F: A0 ends the
// first subpart, then A0 and 80 each stand alone. F0 9F 98 is a proper start of a four-byte
// sequence, so it gives one mark.
TEST(Utf8, LossyDecodingReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      // A truncated three-byte sequence is one subpart; the lone continuation byte another.
      {"\xE2\x82" "x\x80", "\xEF\xBF\xBD" "x\xEF\xBF\xBD"},
      // Surrogates encoded in UTF-8 are ill-formed byte by byte.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.out);
    // Lossy output is well-formed, so it equals the input exactly when the input was valid; no
    // separate column for validity is needed.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out);
  }
}

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_white_space("\u00A0\u2003 x y\t\n\u3000"), "x y");
  EXPECT_EQ(trim_white_space("\u200Bx"), "\u200Bx");  // zero width space is not White_Space
  EXPECT_EQ(trim_white_space("   "), "");
  // The one-character test agrees with the trim, and is safe beyond the Unicode range.
  for (char32_t c : {U' ', U'\t', U'\u0085', U'\u00A0', U'\u2003', U'\u3000'})
    EXPECT_TRUE(is_white_space(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'x', U'>', U'\u200B', U'\uFEFF', char32_t{0x110000}, char32_t{0xFFFFFFFF}})
    EXPECT_FALSE(is_white_space(c)) << static_cast<std::uint32_t>(c);
  // The text is 1 + 2 + 4 = 7 bytes but three scalars; keeping two leaves 3 bytes and never cuts
  // inside a sequence.
  EXPECT_EQ(scalar_count("a\u00E9\U0001F600"), 3u);
  EXPECT_EQ(first_scalars("a\u00E9\U0001F600", 2), "a\u00E9");
}

// Protocol tokens fold A-Z only: a byte of a UTF-8 sequence must never match another.
TEST(Text, AsciiCaseFoldingTouchesOnlyAToZ) {
  EXPECT_EQ(ascii_lower("Content-TYPE: \xC3\x89t\xC3\xA9 [@`{]"), "content-type: \xC3\x89t\xC3\xA9 [@`{]");
  EXPECT_TRUE(ascii_iequals("LocalHost", "localhost"));
  EXPECT_TRUE(ascii_iequals("", ""));
  EXPECT_FALSE(ascii_iequals("host", "hosts"));
  // This pair and the last one differ only in bit 0x20, just as A and a do (0x40 and 0x60, 0x89
  // and 0xA9), so folding that bit without a range check would match them.
  EXPECT_FALSE(ascii_iequals("@", "`"));  // neighbours of A and a, not letters
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));  // É and é are different bytes
}

TEST(Clock, TestClockOverridesTheSystemClock) {
  std::int64_t real = now();
  EXPECT_GT(real, 1700000000);
  set_test_clock(42);
  EXPECT_EQ(now(), 42);
  set_test_clock(std::nullopt);
  // Clearing the override brings the system clock back. The two real readings may be equal, hence
  // GE.
  EXPECT_GE(now(), real);
}

}  // namespace
}  // namespace zembrot
