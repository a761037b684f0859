#include "ImagePipeline.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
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

constexpr int requestTimeoutMs = 30'000;
constexpr int cacheOnlyTimeoutMs = 60'000;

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
      QObject::connect(sharedPipeline, &QObject::destroyed, [] { sharedPipeline = nullptr; });
    }
  }
  return *sharedPipeline;
}

ImagePipeline::ImagePipeline() {
  decoders_.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 2, 4));
  decoders_.setObjectName("image decoding");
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
  Waiter waiter{receiver, receiver != nullptr, std::move(done)};
  if (auto running = loads_.find(key); running != loads_.end()) {
    (*running)->waiters.push_back(std::move(waiter));
    return;
  }
  auto pending = std::make_shared<Pending>();
  pending->waiters.push_back(std::move(waiter));
  loads_.insert(key, pending);
  load(key);
}

void ImagePipeline::load(const Key& key) {
  QString scheme = key.url.scheme().toLower();
  if (key.url.isLocalFile()) {
    decodeFile(key);
  } else if (key.url.isValid() && !key.url.host().isEmpty() &&
             (scheme == u"http" || scheme == u"https")) {
    fetch(key, false);
  } else {
    // Nothing else is an image address; answered after the caller has returned, as a
    // load would be.
    QMetaObject::invokeMethod(this, [this, key] { finish(key, {}); }, Qt::QueuedConnection);
  }
}

void ImagePipeline::fetch(const Key& key, bool cacheOnly) {
  QNetworkRequest request(key.url);
  request.setRawHeader("Accept", "image/webp,image/png,image/jpeg");
  request.setTransferTimeout(cacheOnly ? cacheOnlyTimeoutMs : requestTimeoutMs);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       cacheOnly ? QNetworkRequest::AlwaysCache : QNetworkRequest::PreferNetwork);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
  QNetworkReply* reply = network_.get(request);
  // No image is larger than a local image file may be: past that the answer is dropped, so
  // a server that never stops sending can't take the memory.
  auto tooLarge = std::make_shared<bool>(false);
  connect(reply, &QNetworkReply::downloadProgress, this, [reply, tooLarge](qint64 received, qint64 total) {
    if (*tooLarge ||
        (received <= ImageDecoding::maximumFileBytes && total <= ImageDecoding::maximumFileBytes))
      return;
    *tooLarge = true;
    reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, key, cacheOnly, reply, tooLarge] {
    if (*tooLarge) {
      finish(key, {});
      return;
    }
    // Qt reports a 404 as an error too: the status says whether the server answered.
    QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
      if (status.toInt() >= 400)
        finish(key, {});
      else
        decode(key, reply->readAll());
    } else if (reply->error() != QNetworkReply::NoError && !cacheOnly) {
      // The transport failed (offline, time-out): whatever the disk cache holds will do.
      fetch(key, true);
    } else {
      decode(key, reply->readAll());
    }
  });
}

void ImagePipeline::decode(const Key& key, QByteArray bytes) {
  if (bytes.isEmpty()) {
    finish(key, {});
    return;
  }
  int pixels = key.pixels;
  QtConcurrent::run(&decoders_, [this, bytes = std::move(bytes), pixels] {
    ++decodes_;
    return ImageDecoding::downsample(bytes, pixels);
  }).then(this, [this, key](const QImage& image) { finish(key, image); });
}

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
  std::shared_ptr<Pending> pending = loads_.take(key);
  if (!image.isNull()) decoded_.insert(key.text(), new QImage(image), image.sizeInBytes());
  if (!pending) return;
  for (Waiter& waiter : pending->waiters) {
    if (waiter.guarded && !waiter.receiver) continue;
    waiter.done(image);
  }
}
