#pragma once
// The two watchers that keep the activation policy in step with the titled windows: a
// titled window taking the focus makes the application regular; the close of the last
// visible titled window makes it tray-only and, on a later turn, offers a quiet moment.
// Titled windows are the top-level `Qt::Window`s (the main and Settings windows); tool
// windows, popups and menus never change the policy. Main thread only.

#include <QObject>
#include <functional>
#include <memory>

#include "ActivationPolicy.h"

class QWindow;

class WindowObservers final : public QObject {
  Q_OBJECT

 public:
  WindowObservers(std::shared_ptr<ActivationPolicy> policy,
                  std::function<void()> lastTitledWindowClosed, QObject* parent = nullptr);
  ~WindowObservers() override;

  static bool isTitled(const QWindow* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void becameKey(QWindow* window);
  void willClose(QWindow* window);

  std::shared_ptr<ActivationPolicy> policy_;
  std::function<void()> lastTitledWindowClosed_;
};
