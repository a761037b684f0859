/*
 * Answers requests for decoded images from memory, or through a load that reads a file or
 * downloads an address and decodes on worker threads. image() files the caller under its key in
 * loads_, load() picks the route, and each route ends in finish(), which caches the image and
 * calls the waiters. Downloads pass through downloads_, which gathers the sizes wanted of one
 * address, and waitingDownloads_, which queues addresses until a place is free. These tables have
 * no lock and belong to the pipeline's own thread; the worker lambdas touch just the atomic
 * decodes_.
 */
#include "ImagePipeline.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkDiskCache>
#include <QStandardPaths>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <memory>

#include "Downsample.h"
#include "EnvironmentProxy.h"

namespace {

// Names the cache folder; the bundle identifier of the application.
constexpr auto cacheOwner = "com.zembrot.Pello";

ImagePipeline* sharedPipeline = nullptr;

}  // namespace

int ImagePipeline::Key::pixelsFor(double points, double scale) {
  // NaN and anything below 1 count as 1; no view needs more than this many pixels, and the
  // cap keeps the integer arithmetic defined.
  constexpr double largest = 16384;
  double p = points >= 1 ? points : 1;
  double s = scale >= 1 ? scale : 1;
  double needed = std::min(std::ceil(p * s), largest);
  int pixels = static_cast<int>(needed);
  // Integer division rounds up to the multiple: 64 gives 127 / 64 = 1, so 64; 65 gives 128 / 64 =
  // 2, so 128. The cap is itself a multiple of 64, so rounding can't exceed it.
  return (pixels + 63) / 64 * 64;
}

QString ImagePipeline::Key::text() const {
  return QString::number(pixels) + u'|' + url.toString(QUrl::FullyEncoded);
}

size_t qHash(const ImagePipeline::Key& key, size_t seed) {
  return qHashMulti(seed, key.url, key.pixels);
}

ImagePipeline& ImagePipeline::shared() {
  if (!sharedPipeline) {
    sharedPipeline = new ImagePipeline;
    // Gone with the application object, while the network stack is still there.
    if (auto* application = QCoreApplication::instance()) {
      sharedPipeline->setParent(application);
      // Clearing the pointer keeps a later call to shared() from using the destroyed object.
      QObject::connect(sharedPipeline, &QObject::destroyed, [] { sharedPipeline = nullptr; });
    }
  }
  return *sharedPipeline;
}

ImagePipeline::ImagePipeline() {
  // One core still gets two threads, and sixteen cores get four.
  decoders_.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 4));
  decoders_.setObjectName("image decoding");
  // The manager takes ownership of the factory, and of the disk cache below; disk_ merely refers
  // to it.
  network_.setProxyFactory(new EnvironmentProxyFactory);
  network_.setAutoDeleteReplies(true);
  QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (!base.isEmpty()) {
    disk_ = new QNetworkDiskCache(&network_);
    disk_->setCacheDirectory(QDir(base).filePath(QString(cacheOwner) + "/Media"));
    disk_->setMaximumCacheSize(diskCacheBytes);
    network_.setCache(disk_);
  }
}

// The worker tasks count in decodes_ through this object, so the pool has to run empty before any
// member is destroyed.
ImagePipeline::~ImagePipeline() {
  // Decodes still running finish first; their results are then dropped with this object.
  decoders_.waitForDone();
}

QString ImagePipeline::diskCacheFolder() const { return disk_ ? disk_->cacheDirectory() : QString(); }

qint64 ImagePipeline::maximumDiskCacheSize() const { return disk_ ? disk_->maximumCacheSize() : 0; }

QImage ImagePipeline::cached(const Key& key) const {
  const QImage* hit = decoded_.object(key.text());
  return hit ? *hit : QImage();
}

void ImagePipeline::emptyMemoryCache() { decoded_.clear(); }

void ImagePipeline::image(const Key& key, QObject* receiver, Done done) {
  if (const QImage* hit = decoded_.object(key.text())) {
    done(*hit);
    return;
  }
  // A QPointer is null both when no receiver was given and when the receiver has been destroyed.
  // The flag tells the two apart, so that finish() still answers a caller who gave none.
  Waiter waiter{receiver, receiver != nullptr, std::move(done)};
  if (auto running = loads_.find(key); running != loads_.end()) {
    (*running)->waiters.push_back(std::move(waiter));
    return;
  }
  auto pending = std::make_shared<Pending>();
  pending->waiters.push_back(std::move(waiter));
  // Recorded before the load starts: finish() finds the waiters here, and a second request for the
  // same key joins them instead of loading again.
  loads_.insert(key, pending);
  load(key);
}

void ImagePipeline::load(const Key& key) {
  QString scheme = key.url.scheme().toLower();
  if (key.url.isLocalFile()) {
    decodeFile(key);
  } else if (key.url.isValid() && !key.url.host().isEmpty() &&
             (scheme == u"http" || scheme == u"https")) {
    download(key);
  } else {
    // Nothing else is an image address; answered after the caller has returned, as a
    // load would be.
    QMetaObject::invokeMethod(this, [this, key] { finish(key, {}); }, Qt::QueuedConnection);
  }
}

// Sizes 64 and 128 of one address become two keys under one download. The entry lasts until
// fetched() takes it, so a size asked for after that, even while the bytes are being decoded,
// starts another download.
void ImagePipeline::download(const Key& key) {
  auto running = downloads_.find(key.url);
  if (running != downloads_.end()) {
    running->push_back(key);
    return;
  }
  downloads_.insert(key.url, {key});
  waitingDownloads_.push_back(key.url);
  startDownloads();
}

void ImagePipeline::startDownloads() {
  while (runningDownloads_ < simultaneousDownloads && !waitingDownloads_.empty()) {
    QUrl url = std::move(waitingDownloads_.front());
    waitingDownloads_.pop_front();
    // The place is counted here and given back once, by the release in fetched(); a path that
    // skipped it would leave one place fewer for good.
    ++runningDownloads_;
    fetch(url, false);
  }
}

void ImagePipeline::fetch(const QUrl& url, bool cacheOnly) {
  ImageDownload::start(network_, url, cacheOnly, [this, url, cacheOnly](ImageDownload::Result result) {
    fetched(url, cacheOnly, std::move(result));
  });
}

void ImagePipeline::fetched(const QUrl& url, bool cacheOnly, ImageDownload::Result result) {
  using Outcome = ImageDownload::Outcome;
  // The transport failed (offline, time-out): whatever the disk cache holds will do.
  if (result.outcome == Outcome::unreachable && !cacheOnly) {
    // The second try keeps both the place and the entry in downloads_. Being cache-only, it can't
    // lead to a third.
    fetch(url, true);
    return;
  }
  std::vector<Key> keys = downloads_.take(url);
  // The place is held until the bytes are decoded and let go.
  auto release = [this] {
    --runningDownloads_;
    startDownloads();
  };
  // Without bytes, decode() takes its short path: the keys end with a null image and the place is
  // freed at once.
  if (result.outcome != Outcome::answered) result.bytes.clear();
  decode(keys, std::move(result.bytes), release);
}

void ImagePipeline::decode(const std::vector<Key>& keys, QByteArray bytes, std::function<void()> done) {
  if (bytes.isEmpty() || keys.empty()) {
    for (const Key& key : keys) finish(key, {});
    done();
    return;
  }
  // A plain counter is enough, because the continuations run on this object's thread, not on the
  // workers. With three keys it goes 3, 2, 1, 0, and the last one frees the place.
  auto remaining = std::make_shared<std::size_t>(keys.size());
  for (const Key& key : keys) {
    int pixels = key.pixels;
    // Capturing the byte array shares its data, so several sizes decode from one copy of the
    // bytes.
    QtConcurrent::run(&decoders_, [this, bytes, pixels] {
      ++decodes_;
      return ImageDecoding::downsample(bytes, pixels);
    }).then(this, [this, key, remaining, done](const QImage& image) {
      finish(key, image);
      if (--*remaining == 0) done();
    });
  }
}

// Reading happens on the worker too, so a slow disk doesn't hold up the main thread. Files take no
// download place; the thread count of the pool is what limits them.
void ImagePipeline::decodeFile(const Key& key) {
  QString path = key.url.toLocalFile();
  int pixels = key.pixels;
  QtConcurrent::run(&decoders_, [this, path, pixels] {
    std::optional<QByteArray> bytes = ImageDecoding::readImageFile(path);
    if (!bytes) return QImage();
    ++decodes_;
    return ImageDecoding::downsample(*bytes, pixels);
  }).then(this, [this, key](const QImage& image) { finish(key, image); });
}

void ImagePipeline::finish(const Key& key, const QImage& image) {
  // Taken out before any callback runs, so that a waiter who asks for the same key again can't
  // change the list being walked.
  std::shared_ptr<Pending> pending = loads_.take(key);
  // The cost is in bytes, matching the cache's limit: a 1024 × 1024 image at 4 bytes a pixel costs
  // 4,194,304, so twelve fit. An image above the whole limit isn't kept, but the waiters still get
  // it, since they are given `image` and not the cache's copy.
  if (!image.isNull()) decoded_.insert(key.text(), new QImage(image), image.sizeInBytes());
  if (!pending) return;
  for (Waiter& waiter : pending->waiters) {
    if (waiter.guarded && !waiter.receiver) continue;
    waiter.done(image);
  }
}
