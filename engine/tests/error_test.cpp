// Engine errors: every variant's message and code, and the view kept in state.

#include <gtest/gtest.h>

#include "error/view.h"
#include "pello/engine.h"
#include "zembrot/handshake.h"

namespace pello {
namespace {

// A row's position counts as well as its contents: the loop compares it with the index of the
// alternative that the error holds.
struct Case {
  PelloError error;
  const char* message;
  const char* code;
};

TEST(PelloError, EveryVariantHasItsMessageAndCode) {
  // Rows follow the declaration order of PelloError::Variant. An alternative inserted in the
  // middle needs its row at the same place, and shifts the literal 6 that the loop uses for
  // Install.
  const Case cases[] = {
      {PelloError::Config{"bad"}, "configuration: bad", "config"},
      {PelloError::UnknownApp{"notes"}, "unknown app notes", "unknown_app"},
      {PelloError::Unavailable{"notes", "no build for linux"},
       "notes can't be installed here: no build for linux", "unavailable"},
      {PelloError::Offline{"timed out"}, "offline: timed out", "offline"},
      {PelloError::Server{503, "x"}, "the server answered 503: x", "server"},
      {PelloError::Verification{"bad signature"}, "verification failed: bad signature",
       "verification"},
      {PelloError::Install{"disk full", true}, "install failed: disk full", "install"},
      {PelloError::Busy{"notes"}, "notes is busy", "busy"},
      {PelloError::Cancelled{}, "cancelled", "cancelled"},
      {PelloError::NothingToRollBack{"notes"}, "nothing to roll back to for notes",
       "nothing_to_roll_back"},
      {PelloError::NotSignedIn{}, "not signed in", "not_signed_in"},
      {PelloError::Storage{"No space left on device (os error 28)"},
       "storage: No space left on device (os error 28)", "storage"},
  };
  // A new alternative without a row stops the build here. The count alone would let a duplicated
  // row hide a missing one; the index check in the loop catches that.
  static_assert(std::size(cases) == std::variant_size_v<PelloError::Variant>);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(c.error.value().index(), i) << "declaration order";
    EXPECT_EQ(c.error.message(), c.message);
    // what() gives a C string, so the text is compared, not the pointers.
    EXPECT_STREQ(c.error.what(), c.message);
    EXPECT_EQ(c.error.code(), c.code);
    // Row 6 is Install built with true, so its view is the one in the table expected to have
    // rolledBack set.
    ErrorView view = engine::error_view(c.error);
    EXPECT_EQ(view.code, c.code);
    EXPECT_EQ(view.message, c.message);
    // Only an install that put the previous copy back says it rolled back.
    EXPECT_EQ(view.rolledBack, i == 6) << c.code;
  }
}

// The table has Install only with true; here the false side is checked, along with the install()
// shorthand, which must leave the flag false.
TEST(PelloError, OnlyInstallCarriesRolledBack) {
  EXPECT_TRUE(engine::error_view(PelloError::Install{"m", true}).rolledBack);
  EXPECT_FALSE(engine::error_view(PelloError::Install{"m", false}).rolledBack);
  EXPECT_FALSE(engine::error_view(PelloError::install("m")).rolledBack);
  EXPECT_EQ(PelloError::install("m"), PelloError(PelloError::Install{"m", false}));
  EXPECT_EQ(PelloError::verification("v"), PelloError(PelloError::Verification{"v"}));
  EXPECT_EQ(PelloError::storage("s"), PelloError(PelloError::Storage{"s"}));
}

TEST(PelloError, TwoViewsOfOneErrorDifferOnlyInTime) {
  PelloError error = PelloError::Server{500, "down"};
  // Fixed times make `at` predictable: 1000 for the first view, 2000 for the second.
  zembrot::set_test_clock(1000);
  ErrorView first = engine::error_view(error);
  zembrot::set_test_clock(2000);
  ErrorView second = engine::error_view(error);
  // The clock is set outside this test's own objects, so a time left in it could reach later
  // tests.
  zembrot::set_test_clock(std::nullopt);
  EXPECT_EQ(first.at, 1000);
  EXPECT_EQ(second.at, 2000);
  // With the times levelled, the comparison fails on a difference in any other compared field.
  second.at = first.at;
  EXPECT_EQ(first, second);
  EXPECT_EQ(error.message(), "the server answered 500: down");  // the error is untouched
}

TEST(PelloError, IsThrownAndCaughtWithItsCase) {
  try {
    throw PelloError(PelloError::NothingToRollBack{"notes"});
  } catch (const std::exception& e) {
    // Catching by reference keeps the thrown object whole, so the cast can still find the
    // PelloError behind std::exception.
    const auto* error = dynamic_cast<const PelloError*>(&e);
    // ASSERT leaves the test on null, before the pointer is used below.
    ASSERT_NE(error, nullptr);
    ASSERT_NE(error->as<PelloError::NothingToRollBack>(), nullptr);
    EXPECT_EQ(error->as<PelloError::NothingToRollBack>()->productId, "notes");
  }
}

}  // namespace
}  // namespace pello
