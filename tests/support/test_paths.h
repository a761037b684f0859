#pragma once
// Where a test finds the project's files. The folders come from a small generated source
// linked into each test program instead of from the compile line, so that compiled test
// objects don't depend on where the checkout lies and a second clone can reuse them.

namespace zembrot::testing {
const char* source_dir();  // the checkout's root
const char* test_dir();    // the tests/ folder of the module under test
}  // namespace zembrot::testing

#define ZEMBROT_SOURCE_DIR (::zembrot::testing::source_dir())
#define ZEMBROT_TEST_DIR (::zembrot::testing::test_dir())
