#include "SingleInstance.h"

#include <zembrot/kit/web_authenticators.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>

namespace {

constexpr qint64 longestLine = 8192;

bool isCallback(const QString& text, const QString& scheme) {
  if (scheme.isEmpty()) return false;
  QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme().compare(scheme, Qt::CaseInsensitive) == 0;
}

}  // namespace

SingleInstance::SingleInstance(QString runtimeFolder, QString callbackScheme, QObject* parent)
    : QObject(parent),
      folder_(std::move(runtimeFolder)),
      scheme_(std::move(callbackScheme)),
      lock_(QDir(folder_).filePath("com.zembrot.Pello.lock")) {
  lock_.setStaleLockTime(0);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) receive(socket);
  });
}

SingleInstance::~SingleInstance() { server_.close(); }

QStringList SingleInstance::messages(const QStringList& arguments, const QString& scheme) {
  QStringList lines{"activate"};
  for (const QString& argument : arguments)
    if (isCallback(argument, scheme) && argument.size() < longestLine) lines << argument;
  return lines;
}

SingleInstance::Outcome SingleInstance::claim(const QStringList& arguments, bool waitForOld,
                                              int waitMs) {
  if (lock_.tryLock(0)) {
    listen();
    return Outcome::first;
  }
  if (waitForOld) {
    QDeadlineTimer deadline(waitMs);
    while (!deadline.hasExpired()) {
      if (lock_.tryLock(100)) break;
      QCoreApplication::processEvents();
    }
    // After the wait the launch goes on even when the old copy still runs.
    listen();
    return Outcome::first;
  }
  QLocalSocket socket;
  socket.connectToServer(QDir(folder_).filePath("com.zembrot.Pello.socket"));
  if (socket.waitForConnected(2000)) {
    socket.write((messages(arguments, scheme_).join('\n') + '\n').toUtf8());
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(2000);
  }
  return Outcome::forwarded;
}

bool SingleInstance::listen() {
  QString path = QDir(folder_).filePath("com.zembrot.Pello.socket");
  QLocalServer::removeServer(path);
  return server_.listen(path);
}

void SingleInstance::receive(QLocalSocket* socket) {
  socket->setParent(this);
  auto read = [this, socket] {
    while (socket->canReadLine()) accept(QString::fromUtf8(socket->readLine()).trimmed());
    if (socket->bytesAvailable() > longestLine) socket->abort();
  };
  connect(socket, &QLocalSocket::readyRead, this, read);
  connect(socket, &QLocalSocket::disconnected, this, [read, socket] {
    read();
    socket->deleteLater();
  });
  read();
}

void SingleInstance::accept(const QString& line) {
  if (line == "activate") {
    Q_EMIT activateRequested();
    return;
  }
  if (isCallback(line, scheme_)) Q_EMIT callbackReceived(line);
}

void SingleInstance::forwardCallbacks(std::shared_ptr<zembrot::kit::CallbackSource> source) {
  connect(this, &SingleInstance::callbackReceived, this,
          [source = std::move(source)](const QString& uri) { source->deliver(uri.toStdString()); });
}
