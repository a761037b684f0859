// The file-store helpers.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "store/store.h"
#include "test_engine.h"

namespace pello {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Counts the direct children of dir without descending, so a temporary file left beside a saved
// document shows up as one entry too many.
std::size_t entry_count(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(Store, WithSuffix) {
  // The suffix goes after the whole file name, so an existing extension stays. A trailing slash is
  // dropped first, and the root, which has no name to extend, gives "/.corrupt".
  struct Case {
    fs::path path;
    const char* suffix;
    fs::path expected;
  } cases[] = {
      {"/d/settings.json", "corrupt", "/d/settings.json.corrupt"},
      {"/d/library.json", "123.tmp", "/d/library.json.123.tmp"},
      {"settings.json", "corrupt", "settings.json.corrupt"},
      {"/d/folder/", "corrupt", "/d/folder.corrupt"},
      {"/", "corrupt", "/.corrupt"},
  };
  for (const Case& c : cases) EXPECT_EQ(store::with_suffix(c.path, c.suffix), c.expected) << c.path;
}

TEST(Store, SaveCreatesMissingFoldersAndReplacesWhole) {
  TempDir dir;
  fs::path target = dir.path() / "a" / "b" / "x.json";
  // The keys are given as z, then a, so the exact text compared next also shows that save keeps
  // insertion order instead of sorting them.
  ASSERT_TRUE(store::save(target, nlohmann::ordered_json{{"z", 1}, {"a", nullptr}}).has_value());
  EXPECT_EQ(testing::read_text(target), "{\n  \"z\": 1,\n  \"a\": null\n}");
  // The second document is shorter than the first, so any tail left from the old text would spoil
  // the comparison with "{}".
  ASSERT_TRUE(store::save(target, nlohmann::ordered_json::object()).has_value());
  EXPECT_EQ(testing::read_text(target), "{}");
  EXPECT_EQ(entry_count(target.parent_path()), 1u);
}

TEST(Store, SaveFailures) {
  TempDir dir;
  // A regular file standing where the second case needs a folder, which makes creating the path
  // fail with ENOTDIR. It is also the single entry counted at the end.
  testing::write_text(dir.path() / "file", "x");
  struct Case {
    fs::path path;
    nlohmann::ordered_json value;
    // Empty when the wording isn't compared; such a case still has to fail with a Storage error.
    std::string message;
  } cases[] = {
      {"/", nlohmann::ordered_json::object(), "a file needs a directory"},
      {dir.path() / "file" / "below.json", nlohmann::ordered_json::object(),
       "Not a directory (os error 20)"},
      {dir.path() / "bad.json", nlohmann::ordered_json{{"k", "\xff"}}, ""},
  };
  for (const Case& c : cases) {
    auto saved = store::save(c.path, c.value);
    ASSERT_FALSE(saved.has_value()) << c.path;
    // Stops the test on any other kind of error, because the message check dereferences this
    // pointer.
    ASSERT_NE(saved.error().as<PelloError::Storage>(), nullptr);
    if (!c.message.empty()) {
      EXPECT_EQ(saved.error().as<PelloError::Storage>()->message, c.message);
    }
  }
  // Text that is not UTF-8 fails before anything is written.
  EXPECT_EQ(entry_count(dir.path()), 1u);
}

TEST(Store, SaveReplacesALeftoverTemporaryFileOfOurPid) {
  TempDir dir;
  fs::path target = dir.path() / "settings.json";
  // Has to be the very name save_text picks for its temporary file. Under another name the
  // leftover would survive and the last check would fail.
  fs::path leftover = dir.path() / ("settings.json." + std::to_string(::getpid()) + ".tmp");
  testing::write_text(leftover, "half");
  ASSERT_TRUE(store::save_text(target, "{}").has_value());
  EXPECT_EQ(testing::read_text(target), "{}");
  EXPECT_FALSE(fs::exists(leftover));
}

TEST(Store, LoadOrDefaultLeavesUnreadableFilesAlone) {
  TempDir dir;
  fs::path folder = dir.path() / "settings.json";
  // A folder under the file's name exists but can't be read as text, which is neither a missing
  // file nor a damaged one.
  fs::create_directory(folder);
  // Takes any text and gives 7, so a result of 0 shows that the default came back and no text was
  // parsed.
  auto parse = [](std::string_view) -> zembrot::json::Read<int> { return 7; };
  EXPECT_EQ(store::load_or_default<int>(folder, parse), 0);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(store::load_or_default<int>(dir.path() / "missing.json", parse), 0);
  EXPECT_FALSE(fs::exists(dir.path() / "missing.json.corrupt"));
}

// Each damaged file gets a name of its own; only once every name is taken is the last
// one replaced, so the first few copies always stay.
TEST(Store, SetAsideCopiesNeverReplaceEachOtherUntilTheNamesRunOut) {
  TempDir dir;
  fs::path file = dir.path() / "x.json";
  auto parse = [](std::string_view) -> zembrot::json::Read<int> {
    return std::unexpected(zembrot::json::ReadError{"no"});
  };
  // Two rounds more than there are names. With 3 names there would be 5 rounds: damage 1 and 2
  // keep the first two names, while the last name takes 3, then 4, then 5.
  const int damages = store::kSetAsideCopies + 2;
  for (int n = 1; n <= damages; ++n) {
    // Written anew in each round, since the load before it has moved the file away.
    testing::write_text(file, "damage " + std::to_string(n));
    EXPECT_EQ(store::load_or_default<int>(file, parse), 0);
    EXPECT_FALSE(fs::exists(file));
  }
  std::vector<std::string> names{"x.json.corrupt"};
  for (int n = 2; n <= store::kSetAsideCopies; ++n) names.push_back("x.json.corrupt." + std::to_string(n));
  // Number order isn't text order once there are two digits: "x.json.corrupt.10" sorts before
  // "x.json.corrupt.2".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(testing::names_in(dir.path()), names);
  for (int n = 1; n < store::kSetAsideCopies; ++n)
    EXPECT_EQ(testing::read_text(store::set_aside_path(file, n)), "damage " + std::to_string(n));
  EXPECT_EQ(testing::read_text(store::set_aside_path(file, store::kSetAsideCopies)),
            "damage " + std::to_string(damages));
}

TEST(Store, RemoveAll) {
  TempDir dir;
  fs::path tree = dir.path() / "tree";
  fs::create_directories(tree / "a" / "b");
  testing::write_text(tree / "a" / "b" / "f", "x");
  fs::path kept = dir.path() / "kept";
  fs::create_directory(kept);
  testing::write_text(kept / "precious", "x");
  fs::path link = dir.path() / "link";
  fs::create_directory_symlink(kept, link);

  EXPECT_TRUE(store::remove_all(tree).has_value());
  EXPECT_FALSE(fs::exists(tree));
  EXPECT_TRUE(store::remove_all(link).has_value());
  // is_symlink looks at the link itself, whereas exists would follow it to its target.
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_TRUE(fs::exists(kept / "precious"));  // the link's target is untouched
  // A path that doesn't exist counts as removed, not as a failure.
  EXPECT_TRUE(store::remove_all(dir.path() / "nothing").has_value());
  EXPECT_TRUE(store::remove_all(kept / "precious").has_value());
  EXPECT_FALSE(fs::exists(kept / "precious"));
}

}  // namespace
}  // namespace pello
