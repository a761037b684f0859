#pragma once
// SIGTERM, SIGINT and SIGHUP (a session logout among them) quit the application in order:
// the handler only writes a byte to a pipe, and the main thread quits when it reads it.

#include <QObject>

class QSocketNotifier;

class QuitSignals final : public QObject {
  Q_OBJECT

 public:
  explicit QuitSignals(QObject* parent = nullptr);
  ~QuitSignals() override;

 private:
  QSocketNotifier* notifier_ = nullptr;
};
