#include "ImageDownload.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <algorithm>
#include <utility>

#include "Downsample.h"

namespace {

// Without a byte of progress for this long, a download has failed as a time-out does.
constexpr int idleTimeoutMs = 30'000;
constexpr int cacheOnlyTimeoutMs = 60'000;
// Bytes that only trickle in, each just inside the idle limit, would hold one of the few
// download places for as long as the server likes: slower than this on average over twice
// the idle limit, a download has failed as a time-out does. A slow line keeps this pace.
constexpr qint64 minimumBytesPerSecond = 1024;
constexpr int paceWindowMs = 2 * idleTimeoutMs;

}  // namespace

void ImageDownload::start(QNetworkAccessManager& network, const QUrl& url, bool cacheOnly,
                          Done done) {
  new ImageDownload(network, url, cacheOnly, std::move(done));
}

ImageDownload::ImageDownload(QNetworkAccessManager& network, const QUrl& url, bool cacheOnly,
                             Done done)
    : QObject(&network), done_(std::move(done)), cacheOnly_(cacheOnly) {
  QNetworkRequest request(url);
  request.setRawHeader("Accept", "image/webp,image/png,image/jpeg");
  // Asked for explicitly, so that Qt doesn't offer gzip and deflate and inflate the answer
  // itself: its inflater has no bound on what a small body becomes.
  request.setRawHeader("Accept-Encoding", "identity");
  // Over HTTP/2 Qt renews the flow-control windows whether or not the body is read, so
  // the read buffer would hold nothing back; HTTP/1.1 stops reading when it is full.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                       cacheOnly ? QNetworkRequest::AlwaysCache : QNetworkRequest::PreferNetwork);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

  deadline_.setSingleShot(true);
  deadline_.setInterval(cacheOnly ? cacheOnlyTimeoutMs : idleTimeoutMs);
  connect(&deadline_, &QTimer::timeout, this, [this] { end({Outcome::unreachable, {}}); });
  deadline_.start();
  pace_.setInterval(paceWindowMs);
  connect(&pace_, &QTimer::timeout, this, [this] {
    if (std::exchange(receivedInWindow_, 0) < minimumBytesPerSecond * paceWindowMs / 1000)
      end({Outcome::unreachable, {}});
  });
  pace_.start();

  reply_ = network.get(request);
  reply_->setReadBufferSize(readBufferBytes);
  connect(reply_, &QNetworkReply::metaDataChanged, this, &ImageDownload::headArrived);
  connect(reply_, &QNetworkReply::readyRead, this, &ImageDownload::bodyArrived);
  connect(reply_, &QNetworkReply::finished, this, &ImageDownload::replyFinished);
}

void ImageDownload::headArrived() {
  deadline_.start();
  QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  int code = status.toInt();
  // A redirect Qt follows carries no image; the answer it leads to is looked at in turn.
  if (code >= 300 && code < 400) return;
  if (code >= 400) return end({Outcome::refused, {}});
  // The disk cache keeps the head with the bytes as they were delivered, which Qt had
  // already inflated where an earlier copy of the program let it offer an encoding.
  QByteArray encoding = reply_->rawHeader("Content-Encoding").trimmed().toLower();
  bool fromCache = reply_->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
  if (!fromCache && !encoding.isEmpty() && encoding != "identity")
    return end({Outcome::refused, {}});
  bool known = false;
  qint64 length = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
  if (known && length > ImageDecoding::maximumFileBytes) return end({Outcome::refused, {}});
  if (known && length > 0 && body_.isEmpty()) body_.reserve(length);
}

void ImageDownload::bodyArrived() {
  deadline_.start();
  for (qint64 available; reply_ && (available = reply_->bytesAvailable()) > 0;) {
    // No image is larger than a local image file may be.
    if (body_.size() + available > ImageDecoding::maximumFileBytes)
      return end({Outcome::refused, {}});
    // Grown in place, by doubling up to the bound: appending would copy the whole body at
    // each step.
    qsizetype at = body_.size();
    if (body_.capacity() - at < available)
      body_.reserve(std::clamp<qsizetype>(body_.capacity() * 2, at + available,
                                          ImageDecoding::maximumFileBytes));
    body_.resize(at + available);
    qint64 got = reply_->read(body_.data() + at, available);
    body_.resize(at + std::max<qint64>(got, 0));
    if (got <= 0) break;
    receivedInWindow_ += got;
  }
}

void ImageDownload::replyFinished() {
  // What the last signal brought, and the head when it came only now.
  headArrived();
  if (!reply_) return;
  bodyArrived();
  if (!reply_) return;
  QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Qt reports a 404 as an error too: the status says whether the server answered.
  if (status.isValid() || reply_->error() == QNetworkReply::NoError)
    end({Outcome::answered, std::exchange(body_, {})});
  else
    end({cacheOnly_ ? Outcome::refused : Outcome::unreachable, {}});
}

void ImageDownload::end(Result result) {
  deadline_.stop();
  pace_.stop();
  if (QNetworkReply* reply = reply_.data()) {
    reply_.clear();
    reply->disconnect(this);
    // Aborting closes the connection, so that whatever the server still sends is not read.
    // Not from inside one of the reply's own signals, whose handling in Qt goes on after
    // the slot returns and would report the reply's end a second time.
    QMetaObject::invokeMethod(
        reply,
        [reply] {
          if (!reply->isFinished()) reply->abort();
          reply->deleteLater();
        },
        Qt::QueuedConnection);
  }
  body_.clear();
  Done done = std::exchange(done_, {});
  deleteLater();
  if (done) done(std::move(result));
}
