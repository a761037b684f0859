// Artifact downloads: the backend's streamed download of a large file from a loopback
// server in this process, against `curl -s -o FILE` of the same address in the same run
// and on the same file system. Prints the time ratio curl/ours (target: at least 0.95)
// and the peak resident memory after a 64 MiB and after a 512 MiB download, which should
// differ by a few MiB at most (nothing is held whole).
//
//   bench_download [MiB]   (512 by default)

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "api/http_backend.h"
#include "bench_program.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const kUsage = "usage: bench_download [MiB]   (512 by default, at least 64)\n";

// Serves every file of one folder: GET /<name> answers the file with its length, sent
// from the page cache with sendfile, on as many keep-alive connections as come.
class FileServer {
 public:
  explicit FileServer(fs::path folder) : folder_(std::move(folder)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 16) != 0) {
      std::perror("listen");
      std::exit(1);
    }
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~FileServer() {
    ::shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    ::close(listener_);
    for (auto& thread : connections_) thread.join();
  }
  std::string url(const std::string& name) const { return "http://127.0.0.1:" + std::to_string(port_) + "/" + name; }

 private:
  void accept_loop() {
    for (;;) {
      int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      connections_.emplace_back([this, connection] { serve(connection); });
    }
  }

  void serve(int connection) {
    std::string pending;
    char buffer[4096];
    for (;;) {
      std::size_t end;
      while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) {
          ::close(connection);
          return;
        }
        pending.append(buffer, static_cast<std::size_t>(got));
      }
      std::string line = pending.substr(0, pending.find("\r\n"));
      pending.erase(0, end + 4);
      std::size_t start = line.find(" /") + 2;
      std::string name = line.substr(start, line.find(' ', start) - start);
      int file = ::open((folder_ / name).c_str(), O_RDONLY | O_CLOEXEC);
      struct stat info {};
      if (file < 0 || ::fstat(file, &info) != 0) {
        const char missing[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
        (void)!::write(connection, missing, sizeof missing - 1);
        if (file >= 0) ::close(file);
        continue;
      }
      std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(info.st_size) + "\r\n\r\n";
      (void)!::write(connection, head.data(), head.size());
      off_t offset = 0;
      while (offset < info.st_size)
        if (::sendfile(connection, file, &offset, static_cast<std::size_t>(info.st_size - offset)) <= 0) break;
      ::close(file);
    }
  }

  fs::path folder_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
};

void make_file(const fs::path& path, std::size_t mebibytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<char> chunk(1 << 20);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + i / 4096);
  for (std::size_t i = 0; i < mebibytes; ++i) {
    chunk[0] = static_cast<char>(i);
    if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) {
      std::perror("write");
      std::exit(1);
    }
  }
  ::close(fd);
}

double ours(pello::api::HttpBackend& backend, const std::string& url, const fs::path& to, std::uint64_t size) {
  boost::asio::io_context context;
  bool ok = false;
  auto started = Clock::now();
  boost::asio::co_spawn(context, backend.download(url, to, size, std::nullopt, nullptr),
                        [&](std::exception_ptr, std::expected<void, pello::PelloError> result) {
                          ok = result.has_value();
                          if (!ok) std::fprintf(stderr, "download failed: %s\n", result.error().message().c_str());
                        });
  context.run();
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!ok) std::exit(1);
  return seconds;
}

double with_curl(const std::string& url, const fs::path& to) {
  std::string output = to.string();
  std::vector<char*> argv{const_cast<char*>("curl"), const_cast<char*>("-s"), const_cast<char*>("-o"),
                          output.data(), const_cast<char*>(url.c_str()), nullptr};
  auto started = Clock::now();
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "curl can't be started (scripts/install-deps installs it)\n");
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  double seconds = std::chrono::duration<double>(Clock::now() - started).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return seconds;
}

double peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  bench_support::answer_help(argc, argv, kUsage);
  bench_support::refuse_unless(argc == 1 || (argc == 2 && bench_support::is_count(argv[1])), kUsage);
  std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 512;
  if (mebibytes < 64) mebibytes = 64;
  // Beside the build, not in a memory-backed /tmp: the same disk for both clients.
  fs::path folder = fs::current_path() / ("bench-download-" + std::to_string(::getpid()));
  bench_support::remove_at_end(folder);
  fs::create_directories(folder / "served");
  make_file(folder / "served" / "small", 64);
  make_file(folder / "served" / "large", mebibytes);
  const std::uint64_t small_size = 64ull << 20, large_size = static_cast<std::uint64_t>(mebibytes) << 20;

  {
    FileServer server(folder / "served");
    pello::api::ClientOptions options;
    options.environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    auto made = pello::api::HttpBackend::create(server.url(""), "Zembrot/bench (linux)", options);
    if (!made) {
      std::fprintf(stderr, "%s\n", made.error().message().c_str());
      return 1;
    }
    pello::api::HttpBackend& backend = *made;

    // Memory first, before the timing runs raise the high-water mark.
    ours(backend, server.url("small"), folder / "ours-small", small_size);
    double after_small = peak_rss_mib();
    ours(backend, server.url("large"), folder / "ours-large", large_size);
    double after_large = peak_rss_mib();

    // Alternating runs, each side's best: the page cache is warm for both. Each writes a
    // new file, as a delivery does (it removes the download file first): rewriting one in
    // place would time the file system's flush of the truncated file at close instead.
    double best_ours = 1e9, best_curl = 1e9;
    for (int round = 0; round < 3; ++round) {
      fs::remove(folder / "curl-large");
      ::sync();  // the last run's writes don't land on this one
      best_curl = std::min(best_curl, with_curl(server.url("large"), folder / "curl-large"));
      fs::remove(folder / "ours-large");
      ::sync();
      best_ours = std::min(best_ours, ours(backend, server.url("large"), folder / "ours-large", large_size));
    }
    if (fs::file_size(folder / "ours-large") != large_size || fs::file_size(folder / "curl-large") != large_size) {
      std::fprintf(stderr, "a download is incomplete\n");
      return 1;
    }
    std::printf("download of %zu MiB: ours %.3f s, curl -s -o %.3f s\n", mebibytes, best_ours, best_curl);
    std::printf("download time ratio curl/ours: %.3f (target >= 0.95)\n", best_curl / best_ours);
    std::printf("peak RSS after 64 MiB: %.1f MiB, after %zu MiB: %.1f MiB (difference %.1f MiB; target: a few MiB)\n",
                after_small, mebibytes, after_large, after_large - after_small);
  }
  fs::remove_all(folder);
  return 0;
}
