// The Updates screen's pages, light and dark: nothing installed; updates waiting with the
// deferral note, the Ready, Available and Recently Updated groups and one row's notes
// unfolded; everything up to date with Your Apps; and a check that failed, with nothing
// known to wait and with updates waiting, the network up or down. Their times read against
// one fixed clock, so the recent updates stay recent.

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>

#include "ModelFixture.h"
#include "QuickItems.h"
#include "ShotPage.h"

namespace {

// 2027-01-15 08:00 UTC, the moment the fixtures' times were written against.
constexpr double fixturesNow = 1'800'000'000;

// Unfolds the notes of the available row of that app and waits until they stand open.
void unfold(QQuickWindow& window, const char* productId) {
  QQuickItem* row = findItem(window.contentItem(), QString("availableRow-") + productId);
  if (!row) {
    std::fprintf(stderr, "no available row of %s to unfold\n", productId);
    return;
  }
  row->setProperty("expanded", true);
  QQuickItem* fold = findItem(row, "notesFold");
  QQuickItem* text = findItem(row, "notesText");
  if (!fold || !text ||
      !QTest::qWaitFor([&] { return fold->height() >= text->implicitHeight(); }, 10000))
    std::fprintf(stderr, "the notes of %s never stood open\n", productId);
}

struct UpdatesPage {
  const char* name;
  const char* snapshot;
  const char* interface;
  const char* unfold;  // the app whose notes stand open
  int height;
  // What the system says of its network; none: it hasn't said.
  std::optional<bool> network = std::nullopt;
};

const UpdatesPage updates[] = {
    {"updates-empty", "updates-empty.json", "welcomed.interface.json", nullptr, 0},
    {"updates-waiting", "updates-waiting.json", "updates.interface.json", "beacon", 1260},
    {"updates-current", "updates-current.json", "welcomed.interface.json", nullptr, 0},
    {"updates-check-failed", "updates-failed.json", "welcomed.interface.json", nullptr, 0, true},
    {"updates-check-failed-offline", "updates-failed.json", "welcomed.interface.json", nullptr, 0,
     false},
    {"updates-check-failed-waiting", "updates-failed-waiting.json", "updates.interface.json",
     nullptr, 1260, true},
};

}  // namespace

std::vector<Page> updatesPages() {
  // The names live as long as the program.
  static std::deque<std::string> names;
  std::vector<Page> result;
  for (const UpdatesPage& page : updates)
    for (bool dark : {false, true}) {
      names.push_back(std::string(page.name) + (dark ? "-dark" : ""));
      Page shot{.name = names.back().c_str(), .qml = mainWindow, .snapshot = page.snapshot,
                .interface = page.interface, .dark = dark, .section = "updates",
                .height = page.height, .now = fixturesNow};
      if (page.unfold)
        shot.adjust = [productId = page.unfold](QQuickWindow& window) { unfold(window, productId); };
      if (page.network)
        shot.prepare = [network = *page.network](HeldSignInModel& rig) {
          rig.model->setNetwork(network);
        };
      result.push_back(std::move(shot));
    }
  return result;
}
