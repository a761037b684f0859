#pragma once
// The application's Qt Test suites share one test program. Each suite registers itself
// under its class name with the kind of application object it needs; the program runs the
// suite named by its first argument and hands the rest to QTest, so CTest still starts one
// process per suite and every suite gets a fresh application, as a program of its own would.

#include <QObject>

#include <functional>
#include <memory>

namespace pello::testing {

enum class SuiteApplication { core, gui };

struct Suite {
  SuiteApplication application = SuiteApplication::core;
  std::function<std::unique_ptr<QObject>()> make;
};

// Returns true so that it can initialise a namespace-scope constant.
bool registerSuite(const char* name, Suite suite);

}  // namespace pello::testing

#define PELLO_TEST_SUITE_AS(Class, kind)                                                 \
  namespace {                                                                           \
  [[maybe_unused]] const bool pello_suite_registered_##Class =                           \
      ::pello::testing::registerSuite(                                                   \
          #Class, {kind, [] { return std::unique_ptr<QObject>(std::make_unique<Class>()); }}); \
  }

// A suite that needs a GUI application (windows, images, fonts).
#define PELLO_TEST_MAIN(Class) PELLO_TEST_SUITE_AS(Class, ::pello::testing::SuiteApplication::gui)
// A suite that needs only the event loop.
#define PELLO_TEST_GUILESS_MAIN(Class) \
  PELLO_TEST_SUITE_AS(Class, ::pello::testing::SuiteApplication::core)
