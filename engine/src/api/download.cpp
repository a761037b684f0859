// Artifact downloads: the body streams from the connection into the file on the curl
// worker's thread, in runs of a few pieces, with the size checked as it arrives. No
// engine thread waits on the disk, and the artifact is never held in memory whole.

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/use_awaitable.hpp>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "api/http_backend.h"
#include "api/transfer.h"
#include "zembrot/atomic_file.h"
#include "zembrot/curl_async.h"
#include "zembrot/text.h"

namespace pello::api {

namespace {

using Clock = std::chrono::steady_clock;
using Result = std::expected<void, PelloError>;

constexpr long kReadBytes = 256 * 1024;
// curl hands the body on in pieces of at most 16 KiB, whatever it read from the socket.
// They are gathered and written in runs that end on a multiple of this: the page cache
// takes such runs in large pages, and writing 512 MiB costs half the processor time it
// takes in 16 KiB writes.
constexpr std::uint64_t kGatherBytes = 256 * 1024;
// A slow line's bytes wait no longer than this before they are written.
constexpr std::chrono::milliseconds kGatherWait{200};
// How much arrives between two starts of the file's write-back.
constexpr std::uint64_t kWritebackBytes = 8 * 1024 * 1024;

// Sends a file's bytes on to the disk as they are written, without waiting for them:
// whoever puts the file in place flushes it first, and by then little of it is left to
// write. Left to the kernel, an artifact smaller than its dirty-page limit would all
// still be in memory when that flush began. The write-back is started on a thread of
// its own, since starting it waits whenever the disk's queue is full, and the connection
// must not. Only a hint: the flush reports any failure.
class WriteBack {
 public:
  // None when no thread can be had: the flush then writes everything.
  static std::unique_ptr<WriteBack> of(int fd) {
    auto made = std::unique_ptr<WriteBack>(new WriteBack(fd));
    try {
      made->thread_ = std::thread([writer = made.get()] { writer->run(); });
    } catch (const std::system_error&) {
      return nullptr;
    }
    return made;
  }

  // Waits for a write-back being started; the file stays open until then. Also the
  // end of one whose thread could not be started (see of).
  ~WriteBack() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard hold(lock_);
      ended_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }

  // The file's first `end` bytes are written.
  void written(std::uint64_t end) {
    {
      std::lock_guard hold(lock_);
      written_ = end;
      if (written_ - started_ < kWritebackBytes) return;
    }
    changed_.notify_one();
  }

 private:
  explicit WriteBack(int fd) : fd_(fd) {}

  void run() {
    std::unique_lock hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return ended_ || written_ - started_ >= kWritebackBytes; });
      if (ended_) return;
      const std::uint64_t from = started_, to = written_;
      started_ = to;
      hold.unlock();
      (void)::sync_file_range(fd_, static_cast<off_t>(from), static_cast<off_t>(to - from), SYNC_FILE_RANGE_WRITE);
      hold.lock();
    }
  }

  const int fd_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t written_ = 0, started_ = 0;
  bool ended_ = false;
  std::thread thread_;
};

class Download final : public zembrot::curl::Delivering<Result> {
 public:
  Download(std::filesystem::path destination, std::uint64_t size, Progress progress, Pieces pieces)
      : destination_(std::move(destination)),
        size_(size),
        progress_(std::move(progress)),
        pieces_(std::move(pieces)) {}

  ~Download() override {
    if (easy()) {
      curl_easy_setopt(easy(), CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
      curl_easy_setopt(easy(), CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    }
    if (headers_) curl_slist_free_all(headers_);
    write_back_.reset();
    if (fd_ >= 0) ::close(fd_);
  }

  // The error is why the request can't be built.
  std::optional<std::string> prepare(const ClientSettings& settings, const Request& request) {
    read_timeout_ = settings.read_timeout;
    if (auto fault = curl::configure(easy(), headers_, error_, settings, request)) return fault;
    curl::Options options(easy());
    options.set(CURLOPT_HEADERFUNCTION, &Download::on_header)
        .set(CURLOPT_HEADERDATA, this)
        .set(CURLOPT_WRITEFUNCTION, &Download::on_body)
        .set(CURLOPT_WRITEDATA, this)
        .set(CURLOPT_PREREQFUNCTION, &Download::on_request)
        .set(CURLOPT_PREREQDATA, this)
        // A proxy's answer to CONNECT is not the artifact's head.
        .set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
        // Reads from the socket of up to 256 KiB rather than 16 KiB: fewer calls for a
        // fast line.
        .set(CURLOPT_BUFFERSIZE, kReadBytes);
    if (options.code() != CURLE_OK)
      return "the request can't be built: " + std::string(curl_easy_strerror(options.code()));
    return std::nullopt;
  }

  // No byte for the read time-out, from the request on, ends the download.
  zembrot::curl::Clock::time_point deadline() const override {
    if (!request_sent_) return zembrot::curl::Clock::time_point::max();
    return last_activity_ + read_timeout_;
  }

  // Gathered bytes wait no longer than the gathering wait, though nothing more arrives:
  // a line that pauses must not keep what came before the pause from the file and the
  // progress.
  zembrot::curl::Clock::time_point due() const override {
    if (gathered_.empty()) return zembrot::curl::Clock::time_point::max();
    return gathered_since_ + kGatherWait;
  }
  // A failed write ends the transfer at the next piece (and is its result).
  void on_due() override {
    if (!gathered_.empty()) (void)write_gathered();
  }

  Result result(zembrot::curl::Ending ending) override {
    // What is still gathered is written, also after a failure of the line: the file
    // holds every byte received. Every piece was then written with write(2): the
    // operating system has them all. Whoever puts the file in place flushes it to disk
    // first.
    if (fd_ >= 0 && !gathered_.empty()) write_gathered();
    write_back_.reset();
    if (fd_ >= 0) {
      int closed = ::close(fd_);
      int error = errno;
      fd_ = -1;
      if (closed != 0 && !failure_) failure_ = PelloError::Storage{zembrot::os_error_text(error)};
    }
    if (failure_) return std::unexpected(std::move(*failure_));

    using Kind = zembrot::curl::Ending::Kind;
    switch (ending.kind) {
      case Kind::finished:
        break;
      case Kind::expired: {
        auto waited = std::chrono::duration_cast<Milliseconds>(read_timeout_).count();
        return offline("Operation timed out: no data received for " + std::to_string(waited) + " milliseconds");
      }
      case Kind::cancelled:
        return offline("the download was cancelled");
      case Kind::stopped:
        return offline(curl::kShutDown);
      case Kind::refused:
        return offline(std::move(ending.detail));
    }
    // A connection that closes before the announced length is curl's partial file:
    // the line failed, which is not the same as a short artifact.
    if (ending.code != CURLE_OK)
      return offline(error_[0] != '\0' ? std::string(error_) : std::string(curl_easy_strerror(ending.code)));
    if (!head_done_) return offline("the server's answer has no status");
    if (received_ != size_) return verification("the download ended early");
    return {};
  }

 private:
  static Result offline(std::string message) { return std::unexpected(PelloError::Offline{std::move(message)}); }
  static Result verification(std::string message) {
    return std::unexpected(PelloError::Verification{std::move(message)});
  }

  static int on_request(void* self, char*, char*, int, int) {
    auto& download = *static_cast<Download*>(self);
    download.request_sent_ = true;
    download.last_activity_ = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  // Returning anything but the line's length aborts the transfer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    auto& download = *static_cast<Download*>(self);
    std::size_t length = size * count;
    download.last_activity_ = Clock::now();
    std::string_view line(data, length);
    // Trailers after a chunked body end with a blank line too: only the first final
    // head counts.
    if (download.head_done_ || (line != "\r\n" && line != "\n")) return length;
    return download.head_ended() ? length : 0;
  }

  // The end of a head: for the final one, everything that must hold before the file
  // is touched, then the file.
  bool head_ended() {
    long status = 0;
    curl_easy_getinfo(easy(), CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return true;  // an interim answer; the final head follows
    head_done_ = true;
    if (status > 299) {
      // The body is not read.
      failure_ = PelloError::Server{static_cast<std::uint16_t>(status), "download failed"};
      return false;
    }
    curl_off_t announced = -1;
    curl_easy_getinfo(easy(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced >= 0 && static_cast<std::uint64_t>(announced) != size_) {
      failure_ = PelloError::Verification{"the download isn't the size the catalogue says"};
      return false;
    }
    // Each folder made is flushed into its parent, as the engine's other folders are.
    if (std::filesystem::path parent = destination_.parent_path(); !parent.empty()) {
      if (auto made = zembrot::create_directories(parent); !made) {
        failure_ = PelloError::Storage{std::move(made.error().message)};
        return false;
      }
    }
    fd_ = ::open(destination_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0) {
      failure_ = PelloError::Storage{zembrot::os_error_text(errno)};
      return false;
    }
    // The whole artifact's room is taken at once, the size left as written: the writes
    // then fill blocks already there instead of reserving each, a third less processor
    // time per byte. Only a hint: a disk too full for it fails at the write.
    if (size_ > 0) (void)::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size_));
    gathered_.reserve(static_cast<std::size_t>(std::min(size_, kGatherBytes)));
    // Small files aren't worth a thread: everything is written back by the flush.
    if (size_ >= 2 * kWritebackBytes) write_back_ = WriteBack::of(fd_);
    return true;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    auto& download = *static_cast<Download*>(self);
    std::size_t length = size * count;
    download.last_activity_ = Clock::now();
    return download.piece(data, length) ? length : 0;
  }

  bool piece(const char* data, std::size_t length) {
    if (fd_ < 0) return false;  // no body without a head that opened the file
    if (failure_) return false;  // a write between pieces failed
    if (length > size_ - received_) {
      failure_ = PelloError::Verification{"the download is larger than the catalogue says"};
      return false;  // the piece is not written
    }
    received_ += length;
    while (length > 0) {
      if (gathered_.empty()) gathered_since_ = last_activity_;
      // Up to the next multiple of the run's size in the file.
      const std::uint64_t room = kGatherBytes - (written_ + gathered_.size()) % kGatherBytes;
      const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(length, room));
      gathered_.append(data, taken);
      data += taken;
      length -= taken;
      if (taken == room && !write_gathered()) return false;
    }
    // The rest waits for a run's end or the gathering wait (due).
    if (!gathered_.empty() && received_ == size_) return write_gathered();
    return true;
  }

  // Writes what is gathered; false (with the failure) when the file takes it not.
  bool write_gathered() {
    for (std::size_t written = 0; written < gathered_.size();) {
      ssize_t wrote = ::write(fd_, gathered_.data() + written, gathered_.size() - written);
      if (wrote < 0) {
        if (errno == EINTR) continue;
        if (!failure_) failure_ = PelloError::Storage{zembrot::os_error_text(errno)};
        gathered_.clear();
        return false;
      }
      written += static_cast<std::size_t>(wrote);
    }
    written_ += gathered_.size();
    if (write_back_) write_back_->written(written_);
    if (pieces_) pieces_(gathered_);  // may take the bytes and leave a buffer of its own
    gathered_.clear();
    if (gathered_.capacity() < kGatherBytes && written_ < size_)
      gathered_.reserve(static_cast<std::size_t>(std::min(size_ - written_, kGatherBytes)));
    // Every write is told, a slow line's runs cut short by the wait too: its progress
    // moves as often as its bytes reach the file. A fast line's writes are whole runs,
    // so the progress (a hold of the engine's state lock and an event) stays rare.
    if (progress_) progress_(written_, size_);
    return true;
  }

  std::filesystem::path destination_;
  std::uint64_t size_;
  Progress progress_;
  Pieces pieces_;
  curl_slist* headers_ = nullptr;
  char error_[CURL_ERROR_SIZE] = {};
  std::chrono::steady_clock::duration read_timeout_{};
  Clock::time_point last_activity_ = Clock::now();
  bool request_sent_ = false;
  bool head_done_ = false;
  int fd_ = -1;
  std::uint64_t received_ = 0;
  std::uint64_t written_ = 0;       // to the file; the rest is gathered
  std::string gathered_;            // received, not written yet
  Clock::time_point gathered_since_;  // when the first of them arrived
  std::unique_ptr<WriteBack> write_back_;  // on `fd_`, which it outlives
  std::optional<PelloError> failure_;
};

}  // namespace

Answer<void> HttpBackend::download(std::string url, std::filesystem::path destination, std::uint64_t size,
                                   std::optional<std::string> token, Progress progress, Pieces pieces) {
  auto address = Url::parse(url);
  if (!address) co_return std::unexpected(PelloError::Verification{"download URL: " + address.error()});
  if (!same_origin(*address, base_url_) || !is_allowed(*address))
    co_return std::unexpected(PelloError::Verification{"the download isn't on the API's origin"});

  Request request = with_token(Request{.url = address->str(), .headers = {}}, std::move(token));
  auto download = std::make_shared<Download>(std::move(destination), size, std::move(progress), std::move(pieces));
  if (auto fault = download->prepare(download_client_.settings(), request))
    co_return std::unexpected(PelloError::Offline{std::move(*fault)});

  // Named rather than built inside the co_await expression: g++ 12 can destroy such
  // temporaries twice.
  std::shared_ptr<zembrot::curl::Delivering<Result>> transfer = std::move(download);
  auto waiting = zembrot::curl::async_send<Result>(download_client_.network(), std::move(transfer),
                                                   boost::asio::use_awaitable);
  Result result = co_await std::move(waiting);
  co_return result;
}

}  // namespace pello::api
