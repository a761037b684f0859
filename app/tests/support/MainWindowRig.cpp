/*
 * Shows the real main window over the held sign-in model and waits until it has something to test.
 * The base class builds engine, account and model, the caller's `prepare` adjusts them, and only
 * then is the window controller made and shown. Tests then reach the content by object name
 * through `find` and press it with `click`.
 */
#include "MainWindowRig.h"

#include <QTest>

#include "LogNotifier.h"
#include "SnapshotFixture.h"

// Tally is up to date at 2.0, Quill is available but not installed, and Beacon has 1.0 installed
// with 1.1 on offer and automatic updates off.
const char* const windowSnapshotJSON = R"({
  "apps": [
    {"id": "tally", "name": "Tally", "listed": true, "installable": true, "latestVersion": "2.0",
     "installed": {"version": "2.0", "source": "direct", "managed": true}},
    {"id": "quill", "name": "Quill", "listed": true, "installable": true, "latestVersion": "1.4",
     "available": {"version": "1.4"}},
    {"id": "beacon", "name": "Beacon", "listed": true, "installable": true, "latestVersion": "1.1",
     "available": {"version": "1.1"}, "automaticUpdates": false,
     "installed": {"version": "1.0", "source": "direct", "managed": true}}
  ],
  "catalog": {"fetchedAt": 1718000000}
})";

// The login item's status is fixed, so it still reads as not registered after `applyLoginItem` was
// called.
ModelServices windowServices() {
  ModelServices services;
  services.announcer = std::make_shared<SystemAnnouncer>();
  services.applyLoginItem = [](bool, bool) {};
  services.loginItemStatus = [] { return LaunchAtLogin::Status::notRegistered; };
  return services;
}

MainWindowRig::MainWindowRig(InterfaceState state, const char* snapshot,
                             std::optional<std::shared_ptr<AccountKit>> accountKit,
                             const Prepare& prepare, ModelServices services)
    : HeldSignInModel(snapshotFromJSON(snapshot), state, QUrl("https://accounts.example"),
                      std::move(services), std::make_shared<LogNotifier>(),
                      std::move(accountKit)) {
  if (prepare) prepare(*this);
  model->onOpenSettings = [this] { ++settingsOpened; };
  windows = std::make_unique<MainWindowController>(*model, false);
  windows->show();
  // The content is built over the first frames, and the sidebar's rows come with the first
  // layout pass after it.
  if (!QTest::qWaitForWindowExposed(window())) return;
  // Either view counts as ready, since the stored state decides which one comes. A time-out only
  // warns, and the test goes on to fail at its own checks.
  if (!QTest::qWaitFor([this] { return find("sidebarRow-account") || find("onboardingView"); }, 30000))
    qWarning("MainWindowRig: the window showed neither the sidebar nor the first run");
}

// The controller was given a reference to the model, which the base class owns, so it goes first.
MainWindowRig::~MainWindowRig() { windows.reset(); }

// Searches depth first from the root, itself included, and returns the first match, so a name used
// twice gives whichever is reached first. Visual children whose QObject parent is this node are
// skipped, having been searched already.
QObject* MainWindowRig::find(const QString& name, QObject* root) const {
  std::function<QObject*(QObject*)> search = [&](QObject* node) -> QObject* {
    if (!node) return nullptr;
    if (node->objectName() == name) return node;
    for (QObject* child : node->children())
      if (QObject* found = search(child)) return found;
    if (auto* item = qobject_cast<QQuickItem*>(node))
      for (QQuickItem* child : item->childItems())
        if (child->parent() != node)
          if (QObject* found = search(child)) return found;
    return nullptr;
  };
  return search(root ? root : window());
}

// Clicks by position: an unscaled 100 by 30 item at (10, 20) is pressed at (60, 35), and whatever
// lies on top there gets the click. A null target fails the test but returns only from this
// helper, so the caller runs on.
void MainWindowRig::click(QQuickItem* target) const {
  QVERIFY(target);
  QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
  QTest::mouseClick(window(), Qt::LeftButton, {}, centre.toPoint());
}
