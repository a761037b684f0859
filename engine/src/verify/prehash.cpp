// The download's BLAKE2b-512, hashed beside the connection: on one thread the hash
// would set the pace of a fast line (receiving, writing and hashing each piece in turn).

#include <sodium.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "verify/signature.h"
#include "verify/verify.h"

namespace pello::verify {
namespace {

// Pieces fed by copy are gathered into batches of this size before they are handed
// over: pieces can be as small as a socket's reads, and a hand-over for each would cost
// more than hashing it. Bytes taken whole are handed over as they come.
constexpr std::size_t kBatchBytes = 256 * 1024;
// Batches waiting to be hashed, at most: 2 MiB of memory whatever the artifact's size
// (batches taken whole are of the download's runs, 256 KiB).
constexpr std::size_t kWaitingBatches = 8;

}  // namespace

struct Prehash::Worker {
  crypto_generichash_state state;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::string> waiting;  // in the order they arrived
  std::vector<std::string> spare;   // hashed batches' buffers, for the next ones
  std::string filling;              // the batch being gathered; the feeder's alone
  bool ended = false;               // no piece follows (the digest is asked, or the hash goes)
  std::thread thread;               // none when no thread could be had: pieces are hashed as fed

  void hash(std::string_view piece) {
    crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(piece.data()), piece.size());
  }

  void run() {
    std::unique_lock hold(lock);
    for (;;) {
      changed.wait(hold, [this] { return ended || !waiting.empty(); });
      if (waiting.empty()) return;
      std::string piece = std::move(waiting.front());
      waiting.pop_front();
      hold.unlock();
      hash(piece);
      hold.lock();
      spare.push_back(std::move(piece));
      changed.notify_all();
    }
  }

  // Hands `batch` to the thread, once fewer than the most wait; it is left empty, with a
  // hashed batch's buffer when there is one.
  void hand_over(std::string& batch) {
    std::unique_lock hold(lock);
    changed.wait(hold, [this] { return waiting.size() < kWaitingBatches; });
    waiting.push_back(std::move(batch));
    batch = std::string();
    if (!spare.empty()) {
      batch = std::move(spare.back());
      spare.pop_back();
      batch.clear();
    }
    hold.unlock();
    changed.notify_all();
  }

  // Waits for the pieces handed over so far to be hashed and ends the thread.
  void finish() {
    {
      std::lock_guard hold(lock);
      ended = true;
    }
    changed.notify_all();
    if (thread.joinable()) thread.join();
  }
};

Prehash::Prehash() : worker_(std::make_unique<Worker>()) {
  ensure_sodium();
  crypto_generichash_init(&worker_->state, nullptr, 0, crypto_generichash_BYTES_MAX);
  try {
    worker_->thread = std::thread([worker = worker_.get()] { worker->run(); });
  } catch (const std::system_error&) {
  }
}

Prehash::~Prehash() {
  // A download given up: what is still waiting is dropped, not hashed.
  {
    std::lock_guard hold(worker_->lock);
    worker_->waiting.clear();
  }
  worker_->finish();
}

void Prehash::update(std::string_view piece) {
  Worker& worker = *worker_;
  if (!worker.thread.joinable()) return worker.hash(piece);
  while (!piece.empty()) {
    if (worker.filling.capacity() < kBatchBytes) worker.filling.reserve(kBatchBytes);
    const std::size_t taken = std::min(piece.size(), kBatchBytes - worker.filling.size());
    worker.filling.append(piece.substr(0, taken));
    piece.remove_prefix(taken);
    if (worker.filling.size() == kBatchBytes) worker.hand_over(worker.filling);
  }
}

void Prehash::take(std::string& bytes) {
  Worker& worker = *worker_;
  if (!worker.thread.joinable()) {
    worker.hash(bytes);
    bytes.clear();
    return;
  }
  if (bytes.empty()) return;
  // What was fed before is hashed before these bytes.
  if (!worker.filling.empty()) worker.hand_over(worker.filling);
  worker.hand_over(bytes);
}

std::string Prehash::digest() {
  if (worker_->thread.joinable() && !worker_->filling.empty()) worker_->hand_over(worker_->filling);
  worker_->finish();
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&worker_->state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
  return digest;
}

}  // namespace pello::verify
