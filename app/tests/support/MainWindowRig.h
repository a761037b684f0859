#pragma once
// The main window over a model with a stored interface state and an account whose kit
// holds each sign-in open until the test ends it, with helpers to find, click and read
// what the window shows.

#include <QQuickItem>
#include <QQuickWindow>
#include <functional>
#include <memory>

#include "MainWindowController.h"
#include "ModelFixture.h"

// Three listed apps, two adopted (installed directly, managed) and one with an update the
// user is asked about.
extern const char* const windowSnapshotJSON;

// The window's services, none of which reaches the system.
ModelServices windowServices();

struct MainWindowRig : HeldSignInModel {
  // Runs before the window is made: what the window reads first (the permissions the
  // first run starts from) is set here.
  using Prepare = std::function<void(MainWindowRig&)>;

  std::unique_ptr<MainWindowController> windows;
  int settingsOpened = 0;

  // `accountKit`: none keeps the held kit; a null one makes a build without account features.
  explicit MainWindowRig(InterfaceState state, const char* snapshot = windowSnapshotJSON,
                         std::optional<std::shared_ptr<AccountKit>> accountKit = std::nullopt,
                         const Prepare& prepare = {}, ModelServices services = windowServices());
  ~MainWindowRig();

  QQuickWindow* window() const { return windows->window(); }

  // The item or object of that name anywhere in the window (under `root` when given): in
  // the QObject tree and among the visual children (a popup's items live in the window's
  // overlay).
  QObject* find(const QString& name, QObject* root = nullptr) const;
  QQuickItem* item(const QString& name, QObject* root = nullptr) const {
    return qobject_cast<QQuickItem*>(find(name, root));
  }
  bool shows(const QString& name) const {
    QQuickItem* found = item(name);
    return found && found->isVisible();
  }
  void click(QQuickItem* target) const;

  QQuickItem* stackTop() const {
    return item("detailStack")->property("currentItem").value<QQuickItem*>();
  }
  int stackDepth() const { return item("detailStack")->property("depth").toInt(); }
};
