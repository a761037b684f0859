// Artifact downloads against a loopback server: what reaches the disk for each kind of
// answer, progress, the origin rule, and a download whose waiting context goes away.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "api/http_backend.h"
#include "support/api_loopback_server.h"
#include "support/api_run.h"
#include "test_engine.h"
#include "support/eventually.h"
#include "support/loopback_connections.h"
#include "support/api_backend.h"

namespace pello::api {
namespace {

using testing::kAgent;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pello::testing::connections_to;
using pello::testing::eventually;
using testing::LoopbackServer;
using testing::RecordedRequest;
using testing::Reply;
using testing::respond;
using testing::run;


// A short read timeout ends the download of a server that falls silent quickly; only that
// case gets it, since on a loaded machine a busy transfer can also pause that long.
HttpBackend download_backend(const std::string& api, bool short_read_timeout = false) {
  ClientOptions options = testing::no_environment();
  if (short_read_timeout) options.read_timeout = 400ms;
  return testing::make_backend(api, options);
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return bytes;
}

std::string head(unsigned status, std::optional<std::size_t> length, bool close = false) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  if (length) text += "Content-Length: " + std::to_string(*length) + "\r\n";
  if (close) text += "Connection: close\r\n";
  return text + "\r\n";
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Progress calls of one download, from whichever thread makes them. The callback shares
// the log: an abandoned transfer may still report on the transfer thread after the test has
// moved on, and must never write into a log that is gone.
struct ProgressLog : std::enable_shared_from_this<ProgressLog> {
  std::mutex lock;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  Progress callback() {
    return [self = shared_from_this()](std::uint64_t received, std::uint64_t total) {
      std::lock_guard hold(self->lock);
      self->calls.emplace_back(received, total);
    };
  }
};

// Descriptors of this process open on `path`.
int open_on(const fs::path& path) {
  int count = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    if (fs::read_symlink(entry.path(), error) == path) ++count;
  }
  return count;
}

TEST(ApiDownload, WhatTheServerSendsDecidesWhatReachesTheDisk) {
  const std::string big = pattern(4 << 20);
  const std::string thousand = pattern(1001);
  using Outcome = std::variant<std::monostate, PelloError>;  // monostate: success
  enum class Disk { nothing, file };
  enum class Run { once, twice, abandoned };
  struct Case {
    const char* name;
    Reply reply;
    std::uint64_t size;
    std::optional<Outcome> outcome;  // none: only `Offline` with any message
    Disk disk;
    std::string on_disk;  // the file's bytes when there is one
    Run how = Run::once;
  };
  const Case cases[] = {
      {"announced length differs", {.bytes = head(200, 1000) + thousand.substr(0, 1000)}, 1001,
       PelloError(PelloError::Verification{"the download isn't the size the catalogue says"}), Disk::nothing, ""},
      {"no length, one byte too many", {.bytes = head(200, std::nullopt, true) + thousand, .close = true}, 1000,
       PelloError(PelloError::Verification{"the download is larger than the catalogue says"}), Disk::file, ""},
      {"no length, one byte short", {.bytes = head(200, std::nullopt, true) + thousand.substr(0, 999), .close = true},
       1000, PelloError(PelloError::Verification{"the download ended early"}), Disk::file, thousand.substr(0, 999)},
      {"connection closes inside the announced length",
       {.bytes = head(200, 1000) + thousand.substr(0, 500), .close = true}, 1000, std::nullopt, Disk::file,
       thousand.substr(0, 500)},
      {"head, then silence", {.bytes = head(200, 1000), .stall = true}, 1000, std::nullopt, Disk::file, ""},
      {"401", {.bytes = head(401, 5) + "nope!"}, 1000, PelloError(PelloError::Server{401, "download failed"}),
       Disk::nothing, ""},
      {"404", {.bytes = head(404, 0)}, 0, PelloError(PelloError::Server{404, "download failed"}), Disk::nothing, ""},
      {"302 is not followed", {.bytes = "HTTP/1.1 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 0\r\n\r\n"},
       1000, PelloError(PelloError::Server{302, "download failed"}), Disk::nothing, ""},
      {"empty artifact", {.bytes = head(200, 0)}, 0, Outcome{}, Disk::file, ""},
      {"4 MiB, two at once, over existing files", {.bytes = head(200, big.size()) + big}, big.size(), Outcome{},
       Disk::file, big, Run::twice},
      {"trickle, waiting context destroyed", {.bytes = head(200, big.size()) + big, .drip = 2ms}, big.size(),
       std::nullopt, Disk::file, "", Run::abandoned},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer server([reply = c.reply](const RecordedRequest&) { return reply; });
    auto backend = std::make_shared<HttpBackend>(download_backend(server.url(), c.reply.stall));
    pello::testing::TempDir dir;
    const int copies = c.how == Run::twice ? 2 : 1;
    std::vector<fs::path> files;
    for (int i = 0; i < copies; ++i) files.push_back(dir.path() / ("p" + std::to_string(i)) / "missing" / "a.AppImage");
    if (c.how == Run::twice) {
      // Longer files already there: they must be truncated.
      for (const fs::path& file : files) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << std::string(big.size() + 100, 'x');
      }
    }
    std::vector<std::shared_ptr<ProgressLog>> logs;
    for (int i = 0; i < copies; ++i) logs.push_back(std::make_shared<ProgressLog>());

    if (c.how == Run::abandoned) {
      {
        boost::asio::io_context context;
        boost::asio::co_spawn(context, backend->download(server.url("/a"), files[0], c.size, std::nullopt,
                                                         logs[0]->callback()),
                              boost::asio::detached);
        std::thread runner([&] { context.run(); });
        EXPECT_TRUE(eventually([&] { return fs::exists(files[0]) && fs::file_size(files[0]) > 0; }, 5s));
        context.stop();
        runner.join();
      }
      // The context's end cancels the transfer: its connection and its file close.
      EXPECT_TRUE(eventually([&] { return connections_to(server.port()) == 0 && open_on(files[0]) == 0; }));
      EXPECT_LT(fs::file_size(files[0]), big.size());
      continue;
    }

    std::vector<std::optional<std::expected<void, PelloError>>> results(copies);
    // What each download hands on piece by piece (to hash it as it arrives).
    std::vector<std::string> pieces(copies);
    std::vector<std::size_t> writes(copies);
    {
      boost::asio::io_context context;
      for (int i = 0; i < copies; ++i)
        boost::asio::co_spawn(context,
                              backend->download(server.url("/a"), files[i], c.size, std::nullopt, logs[i]->callback(),
                                                [&pieces, &writes, i](std::string_view piece) {
                                                  pieces[i] += piece;
                                                  ++writes[i];
                                                }),
                              [&results, i](std::exception_ptr, std::expected<void, PelloError> result) {
                                results[i] = std::move(result);
                              });
      context.run();
    }
    for (int i = 0; i < copies; ++i) {
      ASSERT_TRUE(results[i].has_value());
      const auto& result = *results[i];
      if (!c.outcome) {
        ASSERT_FALSE(result.has_value());
        EXPECT_NE(result.error().as<PelloError::Offline>(), nullptr) << result.error().message();
      } else if (std::holds_alternative<std::monostate>(*c.outcome)) {
        EXPECT_TRUE(result.has_value()) << result.error().message();
      } else {
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), std::get<PelloError>(*c.outcome)) << result.error().message();
      }

      if (c.disk == Disk::nothing) {
        EXPECT_FALSE(fs::exists(files[i].parent_path())) << "no folder is made";
        EXPECT_EQ(pieces[i], "");
      } else {
        EXPECT_EQ(read_file(files[i]), c.on_disk);
        EXPECT_EQ(pieces[i], c.on_disk) << "exactly the bytes written, in order";
      }

      const auto& calls = logs[i]->calls;
      std::uint64_t last = 0;
      for (const auto& [received, total] : calls) {
        EXPECT_GE(received, last);
        EXPECT_LE(received, c.size);
        EXPECT_EQ(total, c.size);
        last = received;
      }
      if (result.has_value()) {
        if (c.size == 0) EXPECT_TRUE(calls.empty()) << "progress is never called for nothing";
        else EXPECT_EQ(last, c.size);
      }
      // However small the socket's reads, progress comes once per write, not per piece
      // read: the writes are runs of up to 256 KiB.
      EXPECT_EQ(calls.size(), writes[i]);
    }
    for (const auto& request : server.requests()) {
      EXPECT_EQ(request.header("Accept"), "*/*");
      EXPECT_EQ(request.header("User-Agent"), kAgent);
    }
    EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(copies)) << "a redirect is not followed";
  }
}

// Every write of a download reaches its progress, the partial runs a slow line's bytes
// are written in too: each call tells exactly the bytes written by then, one call per
// write (the pieces handed on are the writes).
TEST(ApiDownload, EveryWriteIsToldAsProgress) {
  struct Case {
    const char* name;
    std::size_t size;
    std::chrono::milliseconds drip;  // zero: all at once
    std::size_t drip_bytes;
  };
  const Case cases[] = {
      {"a fast line, 4 MiB", 4 << 20, 0ms, 0},
      {"a trickle a byte at a time", 3000, 1ms, 1},
      // Runs both cut short by the wait and filled up to a multiple of 256 KiB.
      {"a trickle of 8 KiB pieces past a run's end", 640 << 10, 10ms, 8 << 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string body = pattern(c.size);
    Reply reply{.bytes = head(200, body.size()) + body, .drip = c.drip, .drip_bytes = c.drip_bytes};
    LoopbackServer server([&reply](const RecordedRequest&) { return reply; });
    HttpBackend backend = download_backend(server.url());
    pello::testing::TempDir dir;
    auto log = std::make_shared<ProgressLog>();
    std::vector<std::uint64_t> writes;  // the bytes written after each write
    std::uint64_t written = 0;
    auto result = run(backend.download(server.url("/a"), dir.path() / "a", c.size, std::nullopt, log->callback(),
                                       [&](std::string_view piece) {
                                         written += piece.size();
                                         writes.push_back(written);
                                       }));
    ASSERT_TRUE(result.has_value()) << result.error().message();
    EXPECT_EQ(read_file(dir.path() / "a"), body);
    std::vector<std::uint64_t> told;
    for (const auto& [received, total] : log->calls) {
      told.push_back(received);
      EXPECT_EQ(total, c.size);
    }
    EXPECT_EQ(told, writes);
    // A trickle lasts seconds, longer than bytes wait to be written: more than the end
    // is written, and told.
    if (c.drip.count() > 0) {
      EXPECT_GT(writes.size(), 1u);
    }
  }
}

// Bytes that come just before the line pauses are written and told though nothing more
// arrives: during the pause the file holds them and the progress says so.
TEST(ApiDownload, WhatArrivesBeforeAPauseReachesTheFileAndTheProgress) {
  struct Case {
    const char* name;
    std::size_t before_pause;
  };
  const Case cases[] = {
      {"100 KiB, less than a run", 100 << 10},
      {"300 KiB, a run and part of the next", 300 << 10},
  };
  const std::string body = pattern(1 << 20);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The head and the first bytes, then silence until the server stops.
    Reply reply{.bytes = head(200, body.size()) + body.substr(0, c.before_pause), .stall = true};
    LoopbackServer server([&reply](const RecordedRequest&) { return reply; });
    auto backend = std::make_shared<HttpBackend>(download_backend(server.url()));
    pello::testing::TempDir dir;
    const fs::path file = dir.path() / "a";
    auto log = std::make_shared<ProgressLog>();
    auto told = [&log]() -> std::uint64_t {
      std::lock_guard hold(log->lock);
      return log->calls.empty() ? 0 : log->calls.back().first;
    };
    {
      boost::asio::io_context context;
      boost::asio::co_spawn(context, backend->download(server.url("/a"), file, body.size(), std::nullopt,
                                                       log->callback()),
                            boost::asio::detached);
      std::thread runner([&] { context.run(); });
      EXPECT_TRUE(eventually(
          [&] { return told() == c.before_pause && fs::exists(file) && fs::file_size(file) == c.before_pause; },
          20s))
          << "told " << told() << " bytes";
      EXPECT_EQ(read_file(file), body.substr(0, c.before_pause));
      // Ends the download that still waits for the rest.
      context.stop();
      runner.join();
    }
  }
}

// While the default stack of a new thread is larger than the address space, no thread
// can be started in this process: std::thread throws as it does at a limit on
// processes or threads, whichever user runs the test.
class NoThreadCanStart {
 public:
  NoThreadCanStart() {
    EXPECT_EQ(::pthread_getattr_default_np(&saved_), 0);
    pthread_attr_t huge;
    ::pthread_attr_init(&huge);
    EXPECT_EQ(::pthread_attr_setstacksize(&huge, std::size_t{1} << 50), 0);
    EXPECT_EQ(::pthread_setattr_default_np(&huge), 0);
    ::pthread_attr_destroy(&huge);
  }
  ~NoThreadCanStart() {
    EXPECT_EQ(::pthread_setattr_default_np(&saved_), 0);
    ::pthread_attr_destroy(&saved_);
  }
  NoThreadCanStart(const NoThreadCanStart&) = delete;
  NoThreadCanStart& operator=(const NoThreadCanStart&) = delete;

 private:
  pthread_attr_t saved_;
};

// A download large enough to have its write-back started on a thread of its own gets
// the whole file, with that thread or without: no spare thread is no failure of it.
TEST(ApiDownload, ALargeDownloadNeedsNoSpareThread) {
  const std::string body = pattern(32 << 20);
  LoopbackServer server([&body](const RecordedRequest&) { return Reply{.bytes = head(200, body.size()) + body}; });
  HttpBackend backend = download_backend(server.url());
  // The connection's own thread is there before any row limits threads.
  pello::testing::TempDir warm;
  ASSERT_TRUE(run(backend.download(server.url("/a"), warm.path() / "a", body.size(), std::nullopt, nullptr)));
  struct Case {
    const char* name;
    bool threads_fail;
  };
  for (const Case& c : {Case{"threads to spare", false}, Case{"no thread can be started", true}}) {
    SCOPED_TRACE(c.name);
    pello::testing::TempDir dir;
    auto log = std::make_shared<ProgressLog>();
    std::optional<std::expected<void, PelloError>> result;
    {
      std::optional<NoThreadCanStart> limit;
      if (c.threads_fail) {
        limit.emplace();
        EXPECT_THROW(std::thread([] {}).join(), std::system_error) << "the limit holds";
      }
      result = run(backend.download(server.url("/a"), dir.path() / "a", body.size(), std::nullopt, log->callback()));
    }
    ASSERT_TRUE(result->has_value()) << result->error().message();
    EXPECT_TRUE(read_file(dir.path() / "a") == body);
    ASSERT_FALSE(log->calls.empty());
    EXPECT_EQ(log->calls.back().first, body.size());
  }
}

TEST(ApiDownload, OnlyTheApisOwnOriginIsAsked) {
  LoopbackServer server([](const RecordedRequest&) { return respond(200, "x"); });
  const std::string here = "127.0.0.1:" + std::to_string(server.port());
  const std::string other = "127.0.0.1:" + std::to_string(testing::closed_port());
  const std::string not_on_origin = "the download isn't on the API's origin";
  struct Case {
    std::string api;
    std::string url;
    std::optional<std::string> token;
    std::string message_start;  // of the error
    bool offline;               // the error is `Offline` (else `Verification`)
  };
  const Case cases[] = {
      {"http://" + here, "http://" + other + "/a", std::nullopt, not_on_origin, false},
      {"https://" + here, "http://" + here + "/a", std::nullopt, not_on_origin, false},
      {"http://" + here, "https://" + here + "/a", std::nullopt, not_on_origin, false},
      {"http://" + here, "/a", std::nullopt, "download URL: ", false},
      {"http://" + here, "ftp://" + here + "/a", std::nullopt, not_on_origin, false},
      // The default port written out is the same origin: the request is tried (and
      // finds nothing listening on this machine's port 443).
      {"https://localhost", "https://localhost:443/x", std::nullopt, "", true},
      {"http://" + here, "http://" + here + "/a", "t\r\nX-Injected: 1", "the request can't be built", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.api + " " + c.url);
    HttpBackend backend = download_backend(c.api);
    pello::testing::TempDir dir;
    auto result = run(backend.download(c.url, dir.path() / "a", 1, c.token, nullptr));
    ASSERT_FALSE(result.has_value());
    const PelloError& error = result.error();
    const auto* offline = error.as<PelloError::Offline>();
    const auto* verification = error.as<PelloError::Verification>();
    ASSERT_TRUE(c.offline ? offline != nullptr : verification != nullptr) << error.message();
    const std::string& message = c.offline ? offline->message : verification->message;
    EXPECT_TRUE(message.starts_with(c.message_start)) << message;
    EXPECT_FALSE(fs::exists(dir.path() / "a"));
  }
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace pello::api
