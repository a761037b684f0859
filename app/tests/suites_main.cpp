// The entry of the application's test program: `app_tests <Suite> [QTest arguments]`.

#include <QApplication>
#include <QCoreApplication>
#include <QTest>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "TestSuites.h"

namespace pello::testing {
namespace {

// Built on first use, so a suite registered during another file's static initialisation still
// finds the map constructed.
std::map<std::string, Suite>& suites() {
  static std::map<std::string, Suite> all;
  return all;
}

void listSuites(std::FILE* to) {
  for (const auto& [name, suite] : suites()) std::fprintf(to, "  %s\n", name.c_str());
}

}  // namespace

bool registerSuite(const char* name, Suite suite) {
  // emplace() keeps the first entry when a name is taken, which would leave the second suite
  // silently unrun; hence the abort.
  const bool added = suites().emplace(name, std::move(suite)).second;
  if (!added) {
    std::fprintf(stderr, "two test suites are named %s\n", name);
    std::abort();
  }
  return true;
}

}  // namespace pello::testing

int main(int argc, char** argv) {
  using namespace pello::testing;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <suite> [QTest arguments]\nsuites:\n", argv[0]);
    listSuites(stderr);
    return 2;
  }
  const auto found = suites().find(argv[1]);
  if (found == suites().end()) {
    std::fprintf(stderr, "no test suite is named %s; the suites are:\n", argv[1]);
    listSuites(stderr);
    return 2;
  }

  // The suite's own arguments follow its name; QTest sees them as a program of its own would.
  std::vector<char*> arguments{argv[0]};
  // Skips argv[1]: "app_tests SomeSuite -v2" becomes "app_tests -v2", with a count of 2 that
  // leaves out the closing null.
  arguments.insert(arguments.end(), argv + 2, argv + argc);
  arguments.push_back(nullptr);
  int count = static_cast<int>(arguments.size()) - 1;

  // Declared before the suite, so the suite is destroyed while the application still exists. Qt
  // keeps references to count and the argument array, and both outlive it here.
  std::unique_ptr<QCoreApplication> application;
  if (found->second.application == SuiteApplication::gui) {
    application = std::make_unique<QApplication>(count, arguments.data());
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi, true);
  } else {
    application = std::make_unique<QCoreApplication>(count, arguments.data());
  }
  const std::unique_ptr<QObject> suite = found->second.make();
  return QTest::qExec(suite.get(), count, arguments.data());
}
