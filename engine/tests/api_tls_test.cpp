// https to a real TLS peer (openssl s_server): the server's certificate must chain to a
// trusted authority; the test's own authority is trusted only through the test hook.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/http_backend.h"
#include "support/api_run.h"
#include "support/api_backend.h"

extern char** environ;

namespace pello::api {
namespace {

using testing::no_environment;

namespace fs = std::filesystem;
using testing::run;

// Runs a program with its output in a pipe; kills and reaps it when let go.
class Child {
 public:
  explicit Child(std::vector<std::string> argv) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    output_ = ::fdopen(fds[0], "r");
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_) ::fclose(output_);
  }
  // The next line of output, without its line feed; none at the end.
  std::optional<std::string> line() {
    char buffer[512];
    if (!output_ || !::fgets(buffer, sizeof buffer, output_)) return std::nullopt;
    std::string text(buffer);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  // Waits for the exit status.
  int wait() {
    int status = -1;
    if (pid_ > 0 && ::waitpid(pid_, &status, 0) == pid_) pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

bool openssl(std::vector<std::string> args) {
  args.insert(args.begin(), "openssl");
  Child child(std::move(args));
  while (child.line()) {
  }
  int status = child.wait();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ApiTls : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "api-tls-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    auto at = [&](const char* name) { return (dir_ / name).string(); };
    std::ofstream(at("ext")) << "subjectAltName=IP:127.0.0.1\n";
    ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                         "-keyout", at("ca.key"), "-out", at("ca.pem"), "-days", "2", "-subj", "/CN=Test CA",
                         "-addext", "basicConstraints=critical,CA:TRUE"}));
    ASSERT_TRUE(openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout",
                         at("server.key"), "-out", at("server.csr"), "-subj", "/CN=127.0.0.1"}));
    ASSERT_TRUE(openssl({"x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"),
                         "-CAcreateserial", "-out", at("server.pem"), "-days", "2", "-extfile", at("ext")}));
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An s_server answering every GET with its status page, and its https address.
  std::pair<std::unique_ptr<Child>, std::string> serve() {
    auto server = std::make_unique<Child>(std::vector<std::string>{
        "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", (dir_ / "server.pem").string(), "-key",
        (dir_ / "server.key").string(), "-www"});
    while (auto line = server->line())
      if (line->starts_with("ACCEPT 127.0.0.1:")) return {std::move(server), "https://127.0.0.1:" + line->substr(17)};
    return {std::move(server), ""};
  }

  fs::path dir_;
};

TEST_F(ApiTls, TheServersCertificateMustChainToATrustedAuthority) {
  auto [server, url] = serve();
  ASSERT_FALSE(url.empty());

  // The system's store doesn't know the test authority.
  auto untrusted = HttpBackend::create(url, "Zembrot/1.2.3 (linux)", no_environment());
  ASSERT_TRUE(untrusted);
  auto refused = run(untrusted->library("t"));
  ASSERT_FALSE(refused);
  const auto* offline = refused.error().as<PelloError::Offline>();
  ASSERT_NE(offline, nullptr) << refused.error().message();
  EXPECT_NE(offline->message.find("certificate"), std::string::npos) << offline->message;

  ClientOptions options = no_environment();
  options.test_certificate_authority = dir_ / "ca.pem";
  auto trusted = HttpBackend::create(url, "Zembrot/1.2.3 (linux)", options);
  ASSERT_TRUE(trusted);
  auto answered = run(trusted->library("t"));
  // The handshake held: the server's page came back (and is no library).
  ASSERT_FALSE(answered);
  const auto* server_error = answered.error().as<PelloError::Server>();
  ASSERT_NE(server_error, nullptr) << answered.error().message();
  EXPECT_EQ(server_error->status, 200);
  EXPECT_TRUE(server_error->message.starts_with("unreadable response: ")) << server_error->message;
}

}  // namespace
}  // namespace pello::api
