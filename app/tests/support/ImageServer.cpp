/*
 * Answers HTTP requests on loopback from a table of resources, all on the thread of its event
 * loop. Bytes from a socket gather in its `Connection` until `readFrom` has a whole request head,
 * which it records and passes to `answer`, or to `forward` when the target is a full URL. The
 * `busy` flag keeps a connection to one request at a time: later bytes wait in the buffer until
 * the answer is written. Each handler that can run later checks that its socket is still there, as
 * `stop` or the client may have ended it meanwhile.
 */
#include "ImageServer.h"

#include <QBuffer>
#include <QHostAddress>
#include <QImage>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

ImageServer::ImageServer(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
  // Port 0 lets the system pick a free one, so several servers can run side by side.
  if (!server_->listen(QHostAddress::LocalHost, 0)) qFatal("image server: can't listen");
  port_ = server_->serverPort();
  connect(server_, &QTcpServer::newConnection, this, [this] {
    // Takes all the connections that are pending, as more than one may have come in by the time
    // this runs.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
      connections_.insert(socket, {});
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
      connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        connections_.remove(socket);
        socket->deleteLater();
      });
    }
  });
}

ImageServer::~ImageServer() { stop(); }

QUrl ImageServer::url(const QString& path) const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path));
}

// Replaces the whole resource, its delay included, so `setDelay` has to come after `add` or
// `addImage` for the same path.
void ImageServer::add(const QString& path, Resource resource) {
  resources_.insert(path, std::move(resource));
}

void ImageServer::addImage(const QString& path, const QColor& colour, int width, int height,
                           const QString& format) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format.toLatin1().constData());
  add(path, {bytes, format == u"png" ? "image/png" : "image/jpeg", "max-age=3600"});
}

// A path not yet in the table gets an empty resource here, which is then answered with 200 and no
// body instead of 404.
void ImageServer::setDelay(const QString& path, int ms) { resources_[path].delayMs = ms; }

void ImageServer::addEndless(const QString& path, qint64 announcedLength) {
  Resource& resource = resources_[path];
  resource.contentType = "image/png";
  resource.endless = true;
  resource.announcedLength = announcedLength;
}

void ImageServer::sendForever(QTcpSocket* socket, const Resource& resource) {
  // Never cleared on this path: anything more the client sends only gathers in the buffer.
  connections_[socket].busy = true;
  QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + resource.contentType + "\r\n";
  if (resource.announcedLength >= 0)
    head += "Content-Length: " + QByteArray::number(resource.announcedLength) + "\r\n";
  head += "Connection: close\r\n\r\n";
  socket->write(head);
  // A PNG's signature, then filler, a piece at a time as the client takes them.
  static const QByteArray piece = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(256 * 1024 - 8, 'x');
  socket->write(piece);
  // Tops up only when less than one piece of 262144 bytes is still unsent, so a slow client holds
  // up the writing and the unsent data stays below two pieces.
  connect(socket, &QTcpSocket::bytesWritten, this, [socket] {
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < piece.size())
      socket->write(piece);
  });
}

void ImageServer::stop() {
  server_->close();
  const auto sockets = connections_.keys();
  // The table is emptied and the signals are cut before the sockets are aborted, so the
  // `disconnected` handler can't change the table during the loop. An answer still held back by a
  // delay then finds its socket missing from the table and writes nothing.
  connections_.clear();
  for (QTcpSocket* socket : sockets) {
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
  }
}

int ImageServer::count(const QString& path) const {
  return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                        [&](const Request& r) { return r.path == path.toUtf8(); }));
}

void ImageServer::readFrom(QTcpSocket* socket) {
  auto found = connections_.find(socket);
  if (found == connections_.end()) return;
  found->buffer += socket->readAll();
  // The bytes are kept above even while an answer is pending; its `send` calls back here for them.
  if (found->busy) return;
  qsizetype end = found->buffer.indexOf("\r\n\r\n");
  if (end < 0) return;
  QByteArray head = found->buffer.left(end);
  // Removes the head and its 4-byte blank line, leaving the start of a following request in place.
  found->buffer.remove(0, end + 4);
  QList<QByteArray> lines = head.split('\n');
  QList<QByteArray> start = lines.value(0).trimmed().split(' ');
  Request request;
  request.method = start.value(0);
  request.target = start.value(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    qsizetype colon = lines[i].indexOf(':');
    if (colon > 0)
      request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
  }
  QUrl target(QString::fromLatin1(request.target));
  request.path = request.target.startsWith('/') ? request.target : target.path().toLatin1();
  // Recorded before the signal, so a listener already sees this request in the count.
  requests_.push_back(request);
  Q_EMIT requested();
  if (!request.target.startsWith('/'))
    forward(socket, request, target);
  else
    answer(socket, request);
}

void ImageServer::answer(QTcpSocket* socket, const Request& request) {
  auto resource = resources_.find(QString::fromLatin1(request.path));
  if (resource != resources_.end() && resource->endless) {
    sendForever(socket, *resource);
    return;
  }
  QByteArray status = "200 OK", type = "text/plain", body = "not found";
  QByteArray cacheControl;
  int delay = 0;
  if (resource == resources_.end()) {
    status = "404 Not Found";
  } else {
    type = resource->contentType;
    body = resource->body;
    delay = resource->delayMs;
    cacheControl = resource->cacheControl;
  }
  bool closes = request.headers.value("connection").toLower() == "close";
  QByteArray response = "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
                        "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
  if (!cacheControl.isEmpty()) response += "Cache-Control: " + cacheControl + "\r\n";
  if (!cookie_.isEmpty()) response += "Set-Cookie: " + cookie_ + "\r\n";
  if (closes) response += "Connection: close\r\n";
  response += "\r\n" + body;
  connections_[socket].busy = true;
  QPointer<QTcpSocket> guard(socket);
  auto send = [this, guard, response, closes] {
    // A delayed answer may outlive its connection. The guard covers a deleted socket, the table
    // one that is disconnected but not yet deleted.
    if (!guard || !connections_.contains(guard)) return;
    guard->write(response);
    if (closes) {
      guard->disconnectFromHost();
      return;
    }
    // Free again before the buffer is read, or `readFrom` would return at once and a request sent
    // ahead would stay unanswered.
    connections_[guard].busy = false;
    if (!connections_[guard].buffer.isEmpty()) readFrom(guard);
  };
  if (delay > 0)
    QTimer::singleShot(delay, this, send);
  else
    send();
}

void ImageServer::forward(QTcpSocket* socket, const Request& request, const QUrl& target) {
  // Stays set, so a proxied connection carries one request and closes with its answer.
  connections_[socket].busy = true;
  // Loopback only: the tests never reach another address through it.
  if (target.host() != u"127.0.0.1" || request.method != "GET") {
    socket->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    socket->disconnectFromHost();
    return;
  }
  auto* upstream = new QTcpSocket(this);
  QPointer<QTcpSocket> client(socket);
  QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
  if (target.hasQuery()) path += "?" + target.query(QUrl::FullyEncoded).toLatin1();
  QByteArray head = "GET " + path + " HTTP/1.1\r\nHost: " + target.authority().toLatin1() +
                    "\r\nConnection: close\r\n";
  // These three are left out because the head above has its own host and connection lines.
  // "Connection: close" makes the upstream's disconnect mark the end of the answer.
  for (auto [name, value] : request.headers.asKeyValueRange())
    if (name != "host" && name != "connection" && name != "proxy-connection")
      head += name + ": " + value + "\r\n";
  head += "\r\n";
  connect(upstream, &QTcpSocket::connected, upstream, [upstream, head] { upstream->write(head); });
  connect(upstream, &QTcpSocket::readyRead, upstream, [upstream, client] {
    QByteArray bytes = upstream->readAll();
    if (client) client->write(bytes);
  });
  auto done = [upstream, client] {
    if (client) client->disconnectFromHost();
    upstream->deleteLater();
  };
  connect(upstream, &QTcpSocket::disconnected, upstream, done);
  // A refused connection never emits `disconnected`, so the client is let go here. An error on a
  // socket that isn't yet unconnected is left to the `disconnected` handler.
  connect(upstream, &QTcpSocket::errorOccurred, upstream, [upstream, done](QAbstractSocket::SocketError) {
    if (upstream->state() == QAbstractSocket::UnconnectedState) done();
  });
  upstream->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(target.port(80)));
}
