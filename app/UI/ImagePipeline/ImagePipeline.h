#pragma once
// Catalog images (icons, screenshots, artwork): fetched once into a disk cache, decoded
// only at the pixel size a view needs, kept decoded in a memory cache, and shared, so that
// many views asking for the same image at once cause one request and one decode.
//
// Bookkeeping happens on the main thread; decoding runs on the pipeline's own threads.
// Requests go through a network manager of the pipeline's own: they carry no cookies,
// credentials or account tokens, which a third-party image host would otherwise receive.
// The pixel sizes of one address share one download, and only a few addresses are
// downloaded and decoded at once: each holds up to the size of the largest image file, so
// this bounds the memory however many images are asked for.
// Failures of any kind end as a null image, without a message: the view keeps its
// placeholder, and nothing is remembered, so the next view tries again.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "ImageDownload.h"

class QNetworkDiskCache;

class ImagePipeline : public QObject {
  Q_OBJECT

 public:
  // What one decoded image is: its address and the largest side it may have.
  struct Key {
    QUrl url;
    int pixels = 64;

    // The smallest multiple of 64 that is at least ceil(max(points, 1) × max(scale, 1)),
    // so that views of slightly different sizes share one decoded image.
    static int pixelsFor(double points, double scale);
    static Key make(const QUrl& url, double points, double scale) {
      return Key{url, pixelsFor(points, scale)};
    }
    // The memory cache's key: "pixels|url".
    QString text() const;
    friend bool operator==(const Key&, const Key&) = default;
  };

  using Done = std::function<void(const QImage&)>;

  static constexpr qint64 memoryCacheBytes = 50'331'648;
  static constexpr qint64 diskCacheBytes = 100'663'296;
  // Addresses downloaded, or decoded from what they brought, at the same time.
  static constexpr int simultaneousDownloads = 4;

  // The one pipeline, made on first use on the main thread; it lives as long as the
  // application object.
  static ImagePipeline& shared();
  ~ImagePipeline() override;

  // The decoded image, or a null one. A memory hit calls `done` before this returns;
  // otherwise `done` is called later on the main thread, unless `receiver` is gone by then.
  void image(const Key& key, QObject* receiver, Done done);
  // The memory cache's entry alone, or a null image.
  QImage cached(const Key& key) const;
  // Drops every decoded image; the disk cache and the loads under way stay.
  void emptyMemoryCache();

  // Where the downloaded bytes are kept: …/com.zembrot.Pello/Media in the user's cache
  // folder.
  QString diskCacheFolder() const;
  qint64 maximumDiskCacheSize() const;
  // How many decodes have run; tests watch it.
  int decodeCount() const { return decodes_.load(); }

 private:
  struct Waiter {
    QPointer<QObject> receiver;
    bool guarded = false;
    Done done;
  };
  struct Pending {
    std::vector<Waiter> waiters;
  };

  ImagePipeline();
  void load(const Key& key);
  // Starts the download of `url` for `key`, or adds the key to the one under way.
  void download(const Key& key);
  // Runs the next downloads that wait, as far as there are free places.
  void startDownloads();
  void fetch(const QUrl& url, bool cacheOnly);
  void fetched(const QUrl& url, bool cacheOnly, ImageDownload::Result result);
  // Decodes `bytes` for every key; `done` follows the last.
  void decode(const std::vector<Key>& keys, QByteArray bytes, std::function<void()> done);
  void decodeFile(const Key& key);
  // Ends a load: fills the memory cache, forgets the load, answers its waiters.
  void finish(const Key& key, const QImage& image);

  QNetworkAccessManager network_;
  QNetworkDiskCache* disk_ = nullptr;
  QThreadPool decoders_;
  QCache<QString, QImage> decoded_{memoryCacheBytes};
  QHash<Key, std::shared_ptr<Pending>> loads_;
  // The keys that wait for each address's bytes, downloaded or waiting for a place.
  QHash<QUrl, std::vector<Key>> downloads_;
  std::deque<QUrl> waitingDownloads_;
  int runningDownloads_ = 0;
  std::atomic<int> decodes_ = 0;
};

size_t qHash(const ImagePipeline::Key& key, size_t seed = 0);
