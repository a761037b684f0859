// pello-dev-backend: a development backend on loopback for the engine, the demo and the
// end-to-end tests.
//
//   pello-dev-backend serve --root DIR [--listen 127.0.0.1:0] [--token TOKEN] [--log FILE]
//   pello-dev-backend demo --out DIR [--stub FILE]

#include <cstring>
#include <iostream>
#include <string_view>

#include "demo.h"
#include "serve.h"

#ifndef PELLO_DEV_BACKEND_STUB
// The build may define a default stub path; this fallback keeps the file compiling when it
// doesn't.
#define PELLO_DEV_BACKEND_STUB ""
#endif

namespace {

// Exit code 2 marks a wrong command line, as serve() also does for a bad listen address; 1 is left
// for failures while running.
int usage() {
  std::cerr << "usage: pello-dev-backend serve --root DIR [--listen 127.0.0.1:0] [--token TOKEN] [--log FILE]\n"
               "       pello-dev-backend demo --out DIR [--stub FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace pello::dev_backend;
  if (argc < 2) return usage();
  std::string_view command = argv[1];
  // Takes the argument after a flag and moves the loop's index onto it, so the loop's own
  // increment lands on the next flag. With "--root" at 2 and its folder at 3, i becomes 3, then 4.
  // A flag at the very end gets null.
  auto value = [&](int& i) -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };

  if (command == "serve") {
    ServeOptions options;
    for (int i = 2; i < argc; ++i) {
      std::string_view flag = argv[i];
      const char* v = value(i);
      if (!v) return usage();
      if (flag == "--root") options.root = v;
      else if (flag == "--listen") options.listen = v;
      else if (flag == "--token") options.token = v;
      else if (flag == "--log") options.log = v;
      else return usage();
    }
    if (options.root.empty()) return usage();
    return serve(options);
  }
  if (command == "demo") {
    DemoOptions options;
    // Set before the flags are read, so that --stub replaces it.
    options.stub = PELLO_DEV_BACKEND_STUB;
    for (int i = 2; i < argc; ++i) {
      std::string_view flag = argv[i];
      const char* v = value(i);
      if (!v) return usage();
      if (flag == "--out") options.out = v;
      else if (flag == "--stub") options.stub = v;
      else return usage();
    }
    if (options.out.empty()) return usage();
    return demo(options);
  }
  return usage();
}
