#pragma once
// One page the screenshot program renders: a design page beside it, or the main window over
// the central model with a snapshot fixture and an interface-state fixture.

#include <functional>
#include <vector>

class QQuickWindow;
struct HeldSignInModel;

struct Page {
  const char* name;
  const char* qml;
  const char* snapshot;   // none for the design pages, which show no engine data
  const char* interface;
  bool dark = false;
  const char* section = nullptr;  // a sidebar section other than Discover
  const char* appPage = nullptr;  // an app whose page is open
  bool signingIn = false;         // a sign-in waits for the browser
  bool noAccounts = false;        // a build without account features
  bool minimumSize = false;       // the window at its smallest
  const char* variant = nullptr;  // a design page's case, as its `variant` property
  double scrolled = 0;            // how far the open app page is scrolled
  int screenshot = -1;            // the screenshot the open app page's viewer shows
  int height = 0;                 // a window this tall, to show a whole page at once
  int width = 0;                  // a window this wide
  // Sets up the model and its permissions before the window is made.
  std::function<void(HeldSignInModel& rig)> prepare;
  // Acts on the shown window before it is grabbed (a pointer over an item, a picture held
  // in mid-move).
  std::function<void(QQuickWindow& window)> adjust;
  // The model's clock in seconds since 1970, for pages that show times; 0: the real one.
  double now = 0;
};

inline const char* const mainWindow = "qrc:/Zembrot/Pello/Main.qml";

// The first run's steps in their telling states, each light and dark.
std::vector<Page> firstRunPages();
// The Updates screen: nothing installed, updates waiting, everything up to date.
std::vector<Page> updatesPages();
