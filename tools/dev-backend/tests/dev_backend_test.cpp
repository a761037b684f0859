// The development backend as its clients meet it: the demo's files checked by the real
// minisign and unsquashfs, the server asked by the real curl.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "catalog/json.h"
#include "dev_backend_process.h"
#include "libappimage_peer.h"
#include "system/commands.h"

namespace pello::dev_backend::testing {
// The two differ in use: backend_program() is run as a command, while stub_program() is only
// measured, its size telling where the file system inside an artifact begins.
const char* backend_program();
const char* stub_program();
}  // namespace pello::dev_backend::testing

namespace pello {
namespace {

namespace fs = std::filesystem;
using dev_backend::testing::backend_program;
using dev_backend::testing::stub_program;

// Reads bytes unchanged. A file that cannot be opened gives an empty string instead of an error,
// so a missing file shows up in the caller's comparison or parse.
std::string slurp_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces whatever the file held. The stream closes on return, so a tool started next reads the
// full text.
void put_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Throws only when the command gives no result at all. A non-zero exit is returned like any other,
// since the refusal test needs it, so callers check success() themselves.
install::ToolOutput run_tool(const std::string& program, const std::vector<std::string>& arguments) {
  install::SystemCommands commands;
  auto ran = commands.run(program, arguments);
  if (!ran) throw std::runtime_error("could not run " + program);
  return *ran;
}

// One demo made per test program: making it runs mksquashfs a few times.
class DevBackend : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test programs running at the same time apart; the removal below clears
    // what an earlier process with the same id left behind.
    folder_ = new fs::path(fs::temp_directory_path() / ("pello-dev-backend-" + std::to_string(::getpid())));
    fs::remove_all(*folder_);
    auto made = run_tool(backend_program(), {"demo", "--out", demo_dir().string()});
    ASSERT_TRUE(made.success()) << made.err;
    // Kept exactly as printed, since a test searches minisign.pub for this whole text.
    printed_key_ = new std::string(made.out);
  }
  static void TearDownTestSuite() {
    // Has to come before the delete, as the path is read through folder_.
    fs::remove_all(*folder_);
    delete folder_;
    delete printed_key_;
  }
  static fs::path demo_dir() { return *folder_ / "demo"; }
  // Parses the file anew on each call, so a test may change its copy freely. An unreadable catalog
  // throws, because a function returning a value cannot use ASSERT.
  static catalog::Catalog demo_catalog() {
    auto read = catalog::read_catalog(slurp_file(demo_dir() / "catalog-linux-beta.json"));
    if (!read) throw std::runtime_error(read.error().message);
    return *read;
  }

  // Static because the suite-wide setup fills them before a test object exists. demo_dir()
  // dereferences folder_, so it works only between setup and teardown.
  static fs::path* folder_;
  static std::string* printed_key_;
};
fs::path* DevBackend::folder_ = nullptr;
std::string* DevBackend::printed_key_ = nullptr;

struct CurlAnswer {
  // Stays 0 when no HTTP answer came: curl then prints 000, or nothing.
  int status = 0;
  std::string headers;
  std::string body;
};

// Headers and body go to files, leaving only the status code on stdout for the caller to parse.
// The file names are fixed, so calls sharing a work folder must not overlap. --path-as-is stops
// curl from folding "/artifacts/../account.json" into "/account.json" before sending, which the
// path tests depend on.
CurlAnswer curl(const fs::path& work, const std::string& url, std::vector<std::string> extra = {}) {
  fs::path headers = work / "curl-headers";
  fs::path body = work / "curl-body";
  std::vector<std::string> arguments{"-s", "--path-as-is", "-D", headers.string(), "-o", body.string(),
                                     "-w", "%{http_code}"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  arguments.push_back(url);
  auto ran = run_tool("curl", arguments);
  CurlAnswer answer;
  answer.status = std::stoi(ran.out.empty() ? "0" : ran.out);
  answer.headers = slurp_file(headers);
  answer.body = slurp_file(body);
  return answer;
}

// Only the key read from the headers is lowercased, so name must be passed in lower case. The
// first match wins: "Content-Length: 42" asked for as "content-length" gives "42". Lines without a
// colon, such as the status line, are skipped.
std::optional<std::string> header_value(const std::string& headers, std::string name) {
  std::istringstream lines(headers);
  for (std::string line; std::getline(lines, line);) {
    // Header lines end in CR LF and getline removes only the LF; a CR left here would end up in
    // the returned value.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == name) return line.substr(line.find_first_not_of(' ', colon + 1));
  }
  return std::nullopt;
}

TEST_F(DevBackend, DemoArtifactsAreAppImagesSignedForTheirVersion) {
  catalog::Catalog demo = demo_catalog();
  EXPECT_EQ(demo.platform, Platform::linux);
  EXPECT_EQ(demo.channel, Channel::beta);
  ASSERT_GE(demo.apps.size(), 2u);
  // An artifact is the stub executable followed by a squashfs image, so the stub's size is the
  // offset handed to unsquashfs below.
  const std::string stub_size = std::to_string(fs::file_size(stub_program()));
  const std::string public_key = slurp_file(demo_dir() / "minisign.pub");
  EXPECT_NE(public_key.find(*printed_key_), std::string::npos) << "the printed key is the file's Base64";

  auto keys = nlohmann::json::parse(slurp_file(demo_dir() / "trusted-keys.json"));
  ASSERT_EQ(keys.size(), demo.apps.size());
  std::string previous_id;
  for (std::size_t i = 0; i < demo.apps.size(); ++i) {
    const catalog::Listing& app = demo.apps[i];
    // Strictly less, so a repeated id fails as well as a misplaced one. The empty starting string
    // sorts before the first real id.
    EXPECT_LT(previous_id, app.id) << "apps in product-id order";
    previous_id = app.id;
    // Keys are matched to apps by position, so both files must list products in the same order.
    EXPECT_EQ(keys[i]["productId"], app.id);
    EXPECT_EQ(keys[i]["scheme"], "minisign");
    EXPECT_EQ(keys[i]["publicKey"], public_key);
    EXPECT_TRUE(app.platform.pelloInstallable);
    ASSERT_EQ(app.releases.size(), 2u);
    for (const catalog::Release& release : app.releases) {
      SCOPED_TRACE(app.id + " " + release.version);
      fs::path artifact = demo_dir() / "artifacts" / release.artifact.fileName;
      EXPECT_EQ(release.artifact.format, ArtifactFormat::appImage);
      // On disk the URL has no origin, as the port is unknown until the server starts; the served
      // catalog carries the full address.
      EXPECT_EQ(release.artifact.url, "/artifacts/" + release.artifact.fileName);
      EXPECT_EQ(release.artifact.size, fs::file_size(artifact));
      // The literal is split because a hex escape takes every hex digit after it, and the E of ELF
      // is one.
      EXPECT_EQ(slurp_file(artifact).substr(0, 4), std::string("\x7f" "ELF"));

      auto listed = run_tool("unsquashfs", {"-o", stub_size, "-l", artifact.string()});
      ASSERT_TRUE(listed.success()) << listed.err;
      EXPECT_NE(listed.out.find("zembrot-demo.json"), std::string::npos) << listed.out;
      // An AppImage to the format's own library, with a desktop entry the validator takes.
      auto reading = zembrot::test_support::read_with_libappimage(artifact.string());
      EXPECT_EQ(reading.type, 2);
      const std::string entry_name = app.platform.identifier + ".desktop";
      // Comparing whole lists also rejects a second desktop entry.
      EXPECT_EQ(reading.desktop_entries, std::vector<std::string>{entry_name});
      // Written under its own name because the validator expects the .desktop extension.
      put_file(*folder_ / entry_name, reading.desktop_entry);
      auto validated = run_tool("desktop-file-validate", {(*folder_ / entry_name).string()});
      EXPECT_TRUE(validated.success()) << validated.out << validated.err;
      // The prefix and the closing newline pin a full path at the top level: "AppRun" is not
      // satisfied by "AppRun.old" or by a copy in a subfolder.
      for (const std::string& top : {std::string("AppRun"), app.platform.identifier + ".svg", std::string(".DirIcon")})
        EXPECT_NE(listed.out.find("squashfs-root/" + top + "\n"), std::string::npos) << top << "\n" << listed.out;

      fs::path signature = *folder_ / "signature.minisig";
      // The catalog carries the signature file's full text, which minisign wants as a file.
      put_file(signature, release.signature.value);
      auto verified = run_tool("minisign", {"-V", "-p", (demo_dir() / "minisign.pub").string(), "-m",
                                            artifact.string(), "-x", signature.string()});
      ASSERT_TRUE(verified.success()) << verified.err;
      // minisign prints the trusted comment once it verifies. Its tab-led fields name the version
      // and file, tying the signature to this release as well as to the bytes.
      EXPECT_NE(verified.out.find("\tversion:" + release.version), std::string::npos) << verified.out;
      EXPECT_NE(verified.out.find("\tfile:" + release.artifact.fileName), std::string::npos) << verified.out;
    }
  }
  // Every catalog the demo writes is one the engine reads.
  int catalogs = 0;
  for (const auto& entry : fs::directory_iterator(demo_dir())) {
    if (!entry.path().filename().string().starts_with("catalog-")) continue;
    ++catalogs;
    auto read = catalog::read_catalog(slurp_file(entry.path()));
    EXPECT_TRUE(read) << entry.path() << ": " << (read ? "" : read.error().message);
  }
  // Keeps the loop from passing with nothing read. It also relies on the protocol test removing
  // the alpha catalog it publishes into this shared folder.
  EXPECT_EQ(catalogs, 1);
  auto account = nlohmann::json::parse(slurp_file(demo_dir() / "account.json"));
  EXPECT_EQ(account["tester"], false);
}

TEST_F(DevBackend, AnswersTheProtocol) {
  const std::string token = "dev-token-4f1c";
  fs::path log = *folder_ / "protocol.log";
  zembrot::testing::DevBackendProcess server(
      backend_program(), {"--root", demo_dir().string(), "--token", token, "--log", log.string()});
  const std::string origin = server.origin();
  // The default listen address has port 0, which lets the system pick a free port, so the origin
  // must be asked of the running server.
  ASSERT_TRUE(origin.starts_with("http://127.0.0.1:")) << origin;
  catalog::Catalog demo = demo_catalog();
  const catalog::Release& release = demo.apps[0].releases[0];
  const std::string account = slurp_file(demo_dir() / "account.json");

  // One request and its expected answer; check is null where the status alone matters.
  struct Case {
    std::string target;
    std::vector<std::string> curl;
    int status;
    std::function<void(const CurlAnswer&)> check;
  };
  // The lambdas refer to the locals above, which outlive the table. Channel gamma is unknown and
  // gives 400, while alpha is known but has no catalog file and gives 404. A missing or repeated
  // channel and bucket 100 are also 400. Tokens must match in full, with "Bearer" spelled exactly
  // so.
  const std::vector<Case> cases = {
      {"/v1/pello/catalog?platform=linux&channel=beta&bucket=7&locale=en+US", {}, 200,
       [&](const CurlAnswer& a) {
         auto served = catalog::read_catalog(a.body);
         ASSERT_TRUE(served) << a.body;
         // Bucket and locale come back from the request itself; the plus sign in "en+US" is
         // decoded to a space.
         EXPECT_EQ(served->bucket, std::optional<std::uint8_t>(7));
         EXPECT_EQ(served->locale, "en US");
         EXPECT_EQ(served->channel, Channel::beta);
         ASSERT_EQ(served->apps.size(), demo.apps.size());
         for (const auto& app : served->apps)
           for (const auto& r : app.releases)
             EXPECT_EQ(r.artifact.url, origin + "/artifacts/" + r.artifact.fileName);
       }},
      {"/v1/pello/catalog?platform=linux&bucket=7&locale=en", {}, 400, nullptr},
      {"/v1/pello/catalog?platform=linux&channel=gamma&locale=en", {}, 400, nullptr},
      {"/v1/pello/catalog?platform=linux&channel=alpha&locale=en", {}, 404, nullptr},
      {"/v1/pello/catalog?platform=linux&channel=beta&bucket=100&locale=en", {}, 400, nullptr},
      {"/v1/pello/catalog?platform=linux&channel=beta&channel=beta&locale=en", {}, 400, nullptr},
      {"/v1/pello/library", {}, 401, nullptr},
      {"/v1/pello/library", {"-H", "Authorization: Bearer wrong-token"}, 401, nullptr},
      {"/v1/pello/library", {"-H", "Authorization: Bearer " + token + "x"}, 401, nullptr},
      {"/v1/pello/library", {"-H", "Authorization: bearer " + token}, 401, nullptr},
      {"/v1/pello/library", {"-H", "Authorization: Bearer " + token}, 200,
       [&](const CurlAnswer& a) {
         auto body = nlohmann::json::parse(a.body);
         // Compared as parsed JSON, so spacing and key order do not matter. The account file is
         // wrapped under one "account" key.
         EXPECT_EQ(body, (nlohmann::json{{"account", nlohmann::json::parse(account)}}));
       }},
      {"/artifacts/" + release.artifact.fileName, {}, 200,
       [&](const CurlAnswer& a) {
         EXPECT_EQ(header_value(a.headers, "content-length"), std::to_string(release.artifact.size));
         EXPECT_EQ(a.body, slurp_file(demo_dir() / "artifacts" / release.artifact.fileName));
       }},
      {"/v1/pello/library", {"-X", "POST", "-H", "Authorization: Bearer " + token}, 405, nullptr},
      {"/v1/pello/catalog?platform=linux&channel=beta&locale=en", {"-X", "DELETE"}, 405, nullptr},
      {"/v1/pello/unknown", {}, 404, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + (c.curl.empty() ? "" : " " + c.curl.back()));
    CurlAnswer answer = curl(*folder_, origin + c.target, c.curl);
    EXPECT_EQ(answer.status, c.status) << answer.body;
    // With an unexpected status the body is some other answer, and parsing it would only bury the
    // real failure.
    if (c.check && answer.status == c.status) c.check(answer);
  }

  // A catalog replaced on disk is served at the next request.
  catalog::Catalog shorter = demo;
  // One app instead of at least two tells this catalog from the beta one. Its channel field still
  // says beta, so it is the file name that makes it answer for alpha.
  shorter.apps.resize(1);
  fs::path published = demo_dir() / "catalog-linux-alpha.json";
  put_file(*folder_ / "next.json", *catalog::write_catalog(shorter));
  // Written aside and then renamed within the same folder tree, so the server sees either no file
  // or a complete one.
  fs::rename(*folder_ / "next.json", published);
  CurlAnswer alpha = curl(*folder_, origin + "/v1/pello/catalog?platform=linux&channel=alpha&locale=en");
  // Removed before the assertions, which may leave the test early, since other tests share the
  // demo folder.
  fs::remove(published);
  ASSERT_EQ(alpha.status, 200) << alpha.body;
  auto served = catalog::read_catalog(alpha.body);
  ASSERT_TRUE(served);
  EXPECT_EQ(served->apps.size(), 1u);

  // Keep-alive: two requests on one connection.
  auto both = run_tool("curl", {"-s", "-o", "/dev/null", "-o", "/dev/null", "-w", "%{num_connects}\n",
                                origin + "/v1/pello/library", origin + "/v1/pello/library"});
  // num_connects counts new connections per transfer: 1 for the first, 0 for the second, which
  // reused it. No token is sent, so the connection also has to survive a 401.
  EXPECT_EQ(both.out, "1\n0\n");

  server.stop();
  std::string logged = slurp_file(log);
  // The log notes that an authorization header was sent, as a bare word, and must never hold its
  // value.
  EXPECT_EQ(logged.find(token), std::string::npos) << logged;
  EXPECT_NE(logged.find("GET /v1/pello/library authorization\n"), std::string::npos) << logged;
  EXPECT_NE(logged.find("POST /v1/pello/library authorization\n"), std::string::npos) << logged;
}

TEST_F(DevBackend, ServesNothingOutsideItsArtifactsAndListensOnLoopbackOnly) {
  // A secret beside the artifacts, and a link inside them pointing at it.
  fs::create_symlink(demo_dir() / "account.json", demo_dir() / "artifacts" / "linked.AppImage");
  fs::create_directories(demo_dir() / "artifacts" / "folder");
  zembrot::testing::DevBackendProcess server(backend_program(), {"--root", demo_dir().string()});
  // The targets mix plain, percent-encoded and backslash forms with a link, a folder and an absent
  // file. All get the same 404, so the answer does not reveal which of them exist.
  for (const std::string target :
       {"/artifacts/../account.json", "/artifacts/%2e%2e%2faccount.json", "/artifacts/%2E%2E/account.json",
        "/artifacts/a%2Fb", "/artifacts/a%5cb", "/artifacts/", "/artifacts/..", "/artifacts/%00",
        "/artifacts/linked.AppImage", "/artifacts/folder", "/artifacts/missing.AppImage", "/account.json"}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(curl(*folder_, server.origin() + target).status, 404);
  }
  server.stop();
  // Removes the link and not the account file it points to; the folder goes because it is empty.
  // Other tests use the same demo.
  fs::remove(demo_dir() / "artifacts" / "linked.AppImage");
  fs::remove(demo_dir() / "artifacts" / "folder");

  // Two wildcard addresses, one from a documentation range and a name reserved never to resolve.
  // The message is checked too, so a mere bind or lookup failure does not pass for the loopback
  // rule.
  for (const std::string listen : {"0.0.0.0:0", "[::]:0", "192.0.2.1:0", "example.invalid:0"}) {
    SCOPED_TRACE(listen);
    auto refused = run_tool(backend_program(), {"serve", "--root", demo_dir().string(), "--listen", listen});
    EXPECT_FALSE(refused.success());
    // The origin is the first thing a started server prints, so empty output shows it never got
    // that far.
    EXPECT_EQ(refused.out, "") << "it printed an origin";
    EXPECT_NE(refused.err.find("loopback only"), std::string::npos) << refused.err;
  }
}

}  // namespace
}  // namespace pello
