#pragma once
// One running copy per user. The first copy holds a lock file and listens on a local
// socket in the user's runtime folder (0700); a later copy sends "activate" and any
// sign-in callback addresses from its command line there and ends. Only those two kinds
// of line are accepted; the account kit then checks a callback's state itself.

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <memory>

namespace zembrot::kit {
class CallbackSource;
}

class SingleInstance final : public QObject {
  Q_OBJECT

 public:
  enum class Outcome { first, forwarded };

  // `callbackScheme` empty accepts no callback addresses.
  SingleInstance(QString runtimeFolder, QString callbackScheme, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Claims the lock or hands the arguments to the copy holding it. `waitForOld` (a
  // relaunch after a self-update or a move): wait up to `wait` for the old copy to let go,
  // then go on as the first copy anyway.
  Outcome claim(const QStringList& arguments, bool waitForOld, int waitMs = 10'000);

  // The lines a later copy sends for its arguments.
  static QStringList messages(const QStringList& arguments, const QString& callbackScheme);

  // Hands every callback address that arrives to the account kit's `source`, as sent.
  void forwardCallbacks(std::shared_ptr<zembrot::kit::CallbackSource> source);

 Q_SIGNALS:
  void activateRequested();
  // A callback address of the scheme, exactly as the later copy was given it.
  void callbackReceived(const QString& uri);

 private:
  bool listen();
  void receive(QLocalSocket* socket);
  void accept(const QString& line);

  QString folder_;
  QString scheme_;
  QLockFile lock_;
  QLocalServer server_;
};
