#pragma once
// A loopback HTTP server for the image pipeline's tests, on 127.0.0.1 only. It serves the
// images it is given, answers 404 for anything else, counts and records the requests, can
// hold an answer back, send caching headers and a cookie, send an answer that never ends,
// stop, and act as a forwarding
// HTTP proxy to other loopback servers. Usable from C++ and from QML (ImageServer).

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

class QTcpServer;
class QTcpSocket;

class ImageServer : public QObject {
  Q_OBJECT
  Q_PROPERTY(int requestCount READ requestCount NOTIFY requested)
  Q_PROPERTY(int port READ port CONSTANT)

 public:
  struct Request {
    QByteArray method;
    QByteArray target;  // as sent: "/a.png", or "http://127.0.0.1:1/a.png" to a proxy
    QByteArray path;    // the target's path
    QMap<QByteArray, QByteArray> headers;  // names in lower case
  };
  struct Resource {
    QByteArray body;
    QByteArray contentType;
    QByteArray cacheControl;  // e.g. "max-age=3600"; empty sends none
    int delayMs = 0;
    // Sends bytes for as long as the client reads, after a Content-Length of
    // `announcedLength` or, when it is negative, none.
    bool endless = false;
    qint64 announcedLength = -1;
  };

  explicit ImageServer(QObject* parent = nullptr);
  ~ImageServer() override;

  int port() const { return port_; }
  Q_INVOKABLE QUrl url(const QString& path) const;
  void add(const QString& path, Resource resource);
  // A solid image of the colour, "png" or "jpg".
  Q_INVOKABLE void addImage(const QString& path, const QColor& colour, int width, int height,
                            const QString& format = QStringLiteral("png"));
  Q_INVOKABLE void setDelay(const QString& path, int ms);
  // An answer that never ends; see Resource::endless.
  void addEndless(const QString& path, qint64 announcedLength = -1);
  // How many connections are open now.
  int openConnections() const { return static_cast<int>(connections_.size()); }
  // Sent with every answer as Set-Cookie.
  void setCookie(const QByteArray& value) { cookie_ = value; }
  // Stops listening and drops every connection; requests then fail to connect.
  Q_INVOKABLE void stop();

  int requestCount() const { return static_cast<int>(requests_.size()); }
  Q_INVOKABLE int count(const QString& path) const;
  const QList<Request>& requests() const { return requests_; }

 Q_SIGNALS:
  void requested();

 private:
  struct Connection {
    QByteArray buffer;
    bool busy = false;
  };
  void readFrom(QTcpSocket* socket);
  void answer(QTcpSocket* socket, const Request& request);
  void forward(QTcpSocket* socket, const Request& request, const QUrl& target);
  void sendForever(QTcpSocket* socket, const Resource& resource);

  QTcpServer* server_;
  int port_ = 0;
  QHash<QString, Resource> resources_;
  QHash<QTcpSocket*, Connection> connections_;
  QList<Request> requests_;
  QByteArray cookie_;
};
