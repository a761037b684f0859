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

// Pieces are gathered into batches of this size before they are handed over: a
// download's pieces are as large as the socket's reads, often 16 KiB, and a hand-over
// for each would cost more than hashing it.
constexpr std::size_t kBatchBytes = 256 * 1024;
// Batches copied and not hashed yet, at most: 2 MiB of memory whatever the artifact's
// size.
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

  // Hands the batch gathered so far to the thread, once fewer than the most wait.
  void hand_over() {
    std::unique_lock hold(lock);
    changed.wait(hold, [this] { return waiting.size() < kWaitingBatches; });
    waiting.push_back(std::move(filling));
    filling = std::string();
    if (!spare.empty()) {
      filling = std::move(spare.back());
      spare.pop_back();
      filling.clear();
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
    if (worker.filling.size() == kBatchBytes) worker.hand_over();
  }
}

std::string Prehash::digest() {
  if (worker_->thread.joinable() && !worker_->filling.empty()) worker_->hand_over();
  worker_->finish();
  std::string digest(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash_final(&worker_->state, reinterpret_cast<unsigned char*>(digest.data()), digest.size());
  return digest;
}

}  // namespace pello::verify
