#pragma once
// The QML engine the application's windows share. It is made when the first window is
// built and deleted once the last one has been released, with the types it compiled, its
// script heap and its singletons: a tray-only application holds no QML at all. The freed
// memory is then handed back to the system. Main thread only.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <memory>

class WindowEngine final : public QObject {
  Q_OBJECT

 public:
  explicit WindowEngine(QObject* parent = nullptr);
  ~WindowEngine() override;

  // The engine for one more window; every acquire is matched by one `release` once that
  // window is deleted.
  QQmlEngine& acquire();
  // A window built in the engine was deleted. With no window left, the engine goes on a
  // later turn of the event loop, after the window's deferred deletions; an `acquire`
  // before then keeps it.
  void release();
  // The engine while it exists; tests watch it go.
  QQmlEngine* current() const { return engine_.get(); }

 Q_SIGNALS:
  // The engine was deleted and its memory handed back.
  void retired();

 private:
  void retireIfUnused();

  std::unique_ptr<QQmlEngine> engine_;
  int windows_ = 0;
};
