#pragma once
// One download of an image's bytes, kept within bounds whatever the server sends.
//
// Qt's network thread reads only as far as the reply's read buffer, and the body is taken
// from it here as it arrives, counted, and dropped past the size of the largest image
// file: a server that sends without end, as fast as it can, holds no more than that. The
// request asks for the bytes as they are: an encoding the server applies anyway is refused
// at the head rather than inflated. Every state of the download, including a stall in
// which Qt says nothing more, ends at a deadline that each step of progress renews, and a
// body that comes too slowly to ever be worth the wait ends by its pace.

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <functional>

class QNetworkReply;

class ImageDownload : public QObject {
  Q_OBJECT

 public:
  enum class Outcome {
    // The server answered with something other than an error status: these are its bytes.
    answered,
    // Nothing to decode: an error status, too large, an encoding not asked for.
    refused,
    // No answer: no connection, the deadline passed, the transport failed.
    unreachable,
  };
  struct Result {
    Outcome outcome = Outcome::refused;
    QByteArray bytes;
  };
  using Done = std::function<void(Result)>;

  // How much Qt reads ahead of the body taken here.
  static constexpr qint64 readBufferBytes = 512 * 1024;

  // `cacheOnly` answers from the disk cache alone. `done` is called once, on this object's
  // thread, after which the download deletes itself.
  static void start(QNetworkAccessManager& network, const QUrl& url, bool cacheOnly, Done done);

 private:
  ImageDownload(QNetworkAccessManager& network, const QUrl& url, bool cacheOnly, Done done);
  void headArrived();
  void bodyArrived();
  void replyFinished();
  void end(Result result);

  QPointer<QNetworkReply> reply_;
  QTimer deadline_;
  // Checks the pace at the end of each window: the bytes of the body the window brought.
  QTimer pace_;
  qint64 receivedInWindow_ = 0;
  QByteArray body_;
  Done done_;
  bool cacheOnly_ = false;
};
