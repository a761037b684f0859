// Renders named pages to PNG files for people to look at: the design pages beside this
// harness, and the main window over the central model with a snapshot fixture, an
// interface-state fixture and, for some, a section, an open app page or a sign-in that
// waits for the browser.
//
//   pello_shots --out DIR --fixtures DIR [--first-run | --not-first-run] [--scale F] [PAGE…]
//
// The first run's many pages can be taken apart from the others (two runs in parallel).
// `--scale F` draws the pages as a desktop scaled by F does (QT_SCALE_FACTOR), into files
// named with "@Fx" beside the 1× ones ("discover@2x.png").
//
// Fails when a page doesn't load, warns, or comes out at another size than the window's.

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QCursor>
#include <QScreen>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>
#include <zembrot/atomic_file.h>

#include "QuickItems.h"
#include "AccountModel.h"
#include "Appearance.h"
#include "ImageServer.h"
#include "RemoteImage.h"
#include "FakeEngine.h"
#include "InterfaceStore.h"
#include "ModelFixture.h"
#include "SettingsFixture.h"
#include "PelloModel.h"
#include "ShotPage.h"
#include "SnapshotFixture.h"
#include "SystemPermissions.h"
#include "TestSupport.h"

Q_IMPORT_QML_PLUGIN(Zembrot_PelloPlugin)

namespace {

// The design pages live beside this harness.
const QString designPage(const char* file) {
  return QUrl::fromLocalFile(QString(pelloAppTestDir()) + "/shots/" + file).toString();
}

// The open app page's "•••" clicked as a user would; the menu is grabbed once it is open.
void openHeroMenu(QQuickWindow& window) {
  QQuickItem* more = findItem(window.contentItem(), "heroMore");
  auto* menu = more ? more->findChild<QObject*>("appMenu") : nullptr;
  if (!menu) return;
  // The page lays itself out first, so the click lands on the button.
  QTest::qWait(200);
  const QPointF centre = more->mapToScene(QPointF(more->width() / 2, more->height() / 2));
  QTest::mouseClick(&window, Qt::LeftButton, {}, centre.toPoint());
  (void)QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 5000);
}

// Tally's download ended, so its page offers the update in its own coral.
void tallyAtRest(HeldSignInModel& rig) {
  pello::Snapshot snapshot = rig.engine->snapshot();
  for (pello::AppView& app : snapshot.apps)
    if (app.id == "tally") app.activity = pello::activity::idle{};
  rig.engine->setSnapshot(snapshot);
  rig.model->refresh();
}

// Later pages join this table.
const Page pages[] = {
    {"first-run", mainWindow, "first-launch.json", "first-launch.interface.json"},
    {"first-run-dark", mainWindow, "first-launch.json", "first-launch.interface.json", true},
    {"window", mainWindow, "window.json", "welcomed.interface.json"},
    {"window-dark", mainWindow, "window.json", "welcomed.interface.json", true},
    {"window-loading", mainWindow, "first-launch.json", "welcomed.interface.json"},
    {"window-unavailable", mainWindow, "unavailable.json", "welcomed.interface.json"},
    {"window-library", mainWindow, "window.json", "welcomed.interface.json", false, "library"},
    {"window-library-dark", mainWindow, "window.json", "welcomed.interface.json", true, "library"},
    {"window-minimum", mainWindow, "window.json", "welcomed.interface.json", false, nullptr,
     nullptr, false, true},
    {"window-app-minimum", mainWindow, "window.json", "welcomed.interface.json", false,
     "library", "vault", false, true},
    // One card in the default window's single column, in the middle of it.
    {"library-one-default", mainWindow, "library-one.json", "welcomed.interface.json", false,
     "library"},
    {"library-one-default-dark", mainWindow, "library-one.json", "welcomed.interface.json", true,
     "library"},
    {"window-updates", mainWindow, "window.json", "welcomed.interface.json", false, "updates"},
    // A download under way shows on its own row of each list.
    {"library-downloading", mainWindow, "downloading.json", "welcomed.interface.json", false,
     "library"},
    {"library-downloading-dark", mainWindow, "downloading.json", "welcomed.interface.json", true,
     "library"},
    {"updates-downloading", mainWindow, "downloading.json", "welcomed.interface.json", false,
     "updates"},
    {"updates-downloading-dark", mainWindow, "downloading.json", "welcomed.interface.json", true,
     "updates"},
    {"window-app", mainWindow, "window.json", "welcomed.interface.json", false, "library",
     "beacon"},
    {"window-account", mainWindow, "window.json", "welcomed.interface.json", false, "account"},
    // A build without account features: the reason stands where Sign In would.
    {.name = "window-account-no-sign-in", .qml = mainWindow, .snapshot = "window.json",
     .interface = "welcomed.interface.json", .section = "account", .noAccounts = true},
    {.name = "window-account-no-sign-in-dark", .qml = mainWindow, .snapshot = "window.json",
     .interface = "welcomed.interface.json", .dark = true, .section = "account",
     .noAccounts = true},
    {"window-signing-in", mainWindow, "window.json", "welcomed.interface.json", false, "account",
     nullptr, true},
    {"window-signing-in-dark", mainWindow, "window.json", "welcomed.interface.json", true,
     "account", nullptr, true},
    {"app-downloading", mainWindow, "app-page.json", "welcomed.interface.json", false, "library",
     "tally"},
    {"app-downloading-dark", mainWindow, "app-page.json", "welcomed.interface.json", true,
     "library", "tally"},
    {"app-rolled-back", mainWindow, "app-page.json", "welcomed.interface.json", false, "library",
     "ledger"},
    {"app-rolled-back-dark", mainWindow, "app-page.json", "welcomed.interface.json", true,
     "library", "ledger"},
    {"app-unknown", mainWindow, "app-page.json", "welcomed.interface.json", false, "library",
     "gone"},
    {"app-unknown-dark", mainWindow, "app-page.json", "welcomed.interface.json", true, "library",
     "gone"},
    {"app-minimum", mainWindow, "app-page.json", "welcomed.interface.json", false, "discover",
     "orbit", false, true},
    {"app-minimum-dark", mainWindow, "app-page.json", "welcomed.interface.json", true, "discover",
     "orbit", false, true},
    {.name = "app-page", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .section = "library", .appPage = "quill",
     .height = 1640},
    {.name = "app-page-dark", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .dark = true, .section = "library",
     .appPage = "quill", .height = 1640},
    {.name = "app-compact", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .section = "library", .appPage = "quill",
     .scrolled = 520},
    {.name = "app-compact-dark", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .dark = true, .section = "library",
     .appPage = "quill", .scrolled = 520},
    // Scrolled a little in the smallest window: the icon goes under the bar's edge, never
    // under Back.
    {.name = "app-scrolled-minimum", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .section = "library", .appPage = "quill",
     .minimumSize = true, .scrolled = 90},
    {.name = "app-scrolled-minimum-dark", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .dark = true, .section = "library",
     .appPage = "quill", .minimumSize = true, .scrolled = 90},
    {.name = "app-viewer", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .section = "library", .appPage = "quill",
     .screenshot = 0},
    {.name = "app-viewer-dark", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .dark = true, .section = "library",
     .appPage = "quill", .screenshot = 0},
    // An app that isn't installed, its "•••" menu open.
    {.name = "app-menu", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .section = "discover", .appPage = "beacon",
     .adjust = openHeroMenu},
    {.name = "app-menu-dark", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .dark = true, .section = "discover",
     .appPage = "beacon", .adjust = openHeroMenu},
    // Filled buttons in an app's colour: amber offers Get, coral an update.
    {.name = "app-amber", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .section = "discover", .appPage = "beacon"},
    {.name = "app-amber-dark", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .dark = true, .section = "discover",
     .appPage = "beacon"},
    {.name = "app-coral", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .section = "library", .appPage = "tally",
     .prepare = tallyAtRest},
    {.name = "app-coral-dark", .qml = mainWindow, .snapshot = "app-page.json",
     .interface = "welcomed.interface.json", .dark = true, .section = "library",
     .appPage = "tally", .prepare = tallyAtRest},
    {"capsules", "Capsules.qml", nullptr, nullptr},
    {"capsules-dark", "Capsules.qml", nullptr, nullptr, true},
    {"action", "Action.qml", nullptr, nullptr},
    {"action-dark", "Action.qml", nullptr, nullptr, true},
    {"icons", "Icons.qml", nullptr, nullptr},
    {"icons-dark", "Icons.qml", nullptr, nullptr, true},
    {"grid", "Grid.qml", nullptr, nullptr},
    {"grid-dark", "Grid.qml", nullptr, nullptr, true},
    {"scaffold", "Scaffold.qml", nullptr, nullptr},
    {"scaffold-dark", "Scaffold.qml", nullptr, nullptr, true},
    {"backdrops", "Backdrops.qml", nullptr, nullptr},
    {"backdrops-dark", "Backdrops.qml", nullptr, nullptr, true},
    {"empty-page", "EmptyPage.qml", nullptr, nullptr},
    {"empty-page-dark", "EmptyPage.qml", nullptr, nullptr, true},
    {"menus", "Menus.qml", nullptr, nullptr},
    {"menus-dark", "Menus.qml", nullptr, nullptr, true},
    {"tray-glyph", "TrayGlyph.qml", nullptr, nullptr},
    {"tray-glyph-dark", "TrayGlyph.qml", nullptr, nullptr, true},
};

// The Discover and Library screens at 1280 by 800 (or the window's smallest), each light
// and dark.
struct ScreenPage {
  const char* name;
  const char* snapshot;
  const char* section;
  void (*prepare)(HeldSignInModel& rig) = nullptr;
  bool minimumSize = false;
  void (*adjust)(QQuickWindow& window) = nullptr;
};
void searchForZz(HeldSignInModel& rig) { rig.model->setSearchText(QStringLiteral("  zz ")); }
void searchForQuill(HeldSignInModel& rig) { rig.model->setSearchText(QStringLiteral("quill")); }
void chooseWriting(HeldSignInModel& rig) { rig.model->setDiscoverCategory(std::string("writing")); }
// Find pressed with the page scrolled to its end.
void findFromTheEnd(QQuickWindow& window) {
  QQuickItem* view = findItem(window.contentItem(), "discoverView");
  auto* flickable = view ? view->property("flickable").value<QQuickItem*>() : nullptr;
  auto* model = window.property("pello").value<QObject*>();
  if (!flickable || !model) return;
  flickable->setProperty("contentY", flickable->property("contentHeight").toReal() -
                                         flickable->height());
  QMetaObject::invokeMethod(model, "requestSearch");
}
void showUpdatesOnly(HeldSignInModel& rig) { rig.model->setLibraryFilter(LibraryFilter::updates); }
// What the system says of its network, for the words of a failed check.
void networkDown(HeldSignInModel& rig) { rig.model->setNetwork(false); }
void networkUp(HeldSignInModel& rig) { rig.model->setNetwork(true); }
// Tab from the start until the focus is on an item that `wanted` accepts.
void tabTo(QQuickWindow& window, const std::function<bool(QQuickItem*)>& wanted) {
  // Keys reach only the active window.
  window.requestActivate();
  (void)QTest::qWaitForWindowActive(&window);
  for (int i = 0; i < 60; ++i) {
    QTest::keyClick(&window, Qt::Key_Tab);
    if (QQuickItem* focused = window.activeFocusItem(); focused && wanted(focused)) return;
  }
}
void focusAChip(QQuickWindow& window) {
  tabTo(window, [](QQuickItem* item) { return item->property("text").toString() == "Productivity"; });
}
// The third card, below the fold until the focus comes to it.
void focusACard(QQuickWindow& window) {
  tabTo(window, [](QQuickItem* item) {
    return QString(item->metaObject()->className()).startsWith("AppCard") &&
           item->property("app").toMap().value("name") == "Tally";
  });
}
// The Edit menu over the search field, which holds a word.
void openTheEditMenu(QQuickWindow& window) {
  QQuickItem* field = findItem(window.contentItem(), "discoverSearch");
  auto* bar = window.property("menuBar").value<QQuickItem*>();
  if (!field || !bar) return;
  window.requestActivate();
  (void)QTest::qWaitForWindowActive(&window);
  field->forceActiveFocus(Qt::TabFocusReason);
  for (char key : std::string("quill")) QTest::keyClick(&window, key);
  QQuickItem* edit = nullptr;
  QMetaObject::invokeMethod(bar, "itemAt", Q_RETURN_ARG(QQuickItem*, edit), Q_ARG(int, 1));
  if (!edit) return;
  QTest::mouseClick(&window, Qt::LeftButton, {},
                    edit->mapToScene(QPointF(edit->width() / 2, edit->height() / 2)).toPoint());
}
// The featured card of the carousel's app `index` in view, as its dot brings it.
void showFeatured(QQuickWindow& window, int index) {
  if (QQuickItem* pager = findItem(window.contentItem(), "featuredPager"))
    QMetaObject::invokeMethod(pager, "positionViewAtIndex", Q_ARG(int, index), Q_ARG(int, 0));
}
const ScreenPage screenPages[] = {
    {"discover", "discover.json", "discover"},
    // The other featured cards: amber, coral and purple.
    {.name = "discover-featured-beacon", .snapshot = "discover.json", .section = "discover",
     .adjust = [](QQuickWindow& window) { showFeatured(window, 1); }},
    {.name = "discover-featured-tally", .snapshot = "discover.json", .section = "discover",
     .adjust = [](QQuickWindow& window) { showFeatured(window, 2); }},
    {.name = "discover-featured-prism", .snapshot = "discover.json", .section = "discover",
     .adjust = [](QQuickWindow& window) { showFeatured(window, 3); }},
    // Featured cards in middling colours, on which neither white nor black reads on the
    // colour itself: a blue offering Get, a green whose release can't be installed here.
    {"discover-featured-middling", "discover-middling.json", "discover"},
    {.name = "discover-featured-middling-fern", .snapshot = "discover-middling.json",
     .section = "discover", .adjust = [](QQuickWindow& window) { showFeatured(window, 1); }},
    {"discover-minimum", "discover.json", "discover", nullptr, true},
    // The check failed without a network, and with one (the server out of reach).
    {"discover-offline-notice", "offline-first-launch.json", "discover", networkDown},
    {"discover-offline-banner", "discover-offline.json", "discover", networkDown},
    {"discover-unreachable-notice", "offline-first-launch.json", "discover", networkUp},
    {"discover-unreachable-banner", "discover-offline.json", "discover", networkUp},
    {"discover-no-results", "discover.json", "discover", searchForZz},
    {"discover-one-result", "discover.json", "discover", searchForQuill},
    {"discover-one-in-category", "discover.json", "discover", chooseWriting},
    {.name = "discover-find", .snapshot = "discover.json", .section = "discover",
     .adjust = findFromTheEnd},
    {.name = "discover-focus-chip", .snapshot = "discover.json", .section = "discover",
     .adjust = focusAChip},
    {.name = "discover-focus-card", .snapshot = "discover.json", .section = "discover",
     .adjust = focusACard},
    {.name = "discover-edit-menu", .snapshot = "discover.json", .section = "discover",
     .adjust = openTheEditMenu},
    {"library", "discover.json", "library"},
    {"library-updates", "discover.json", "library", showUpdatesOnly},
    {"library-up-to-date", "library-up-to-date.json", "library", showUpdatesOnly},
    {"library-empty", "library-empty.json", "library"},
    {"library-one", "library-one.json", "library"},
};

// The Settings window's tabs and the Account screen, each case light and dark.
struct VariantPage {
  const char* name;
  const char* qml;
  const char* variant;
};
const VariantPage variantPages[] = {
    {"settings-general", "SettingsTab.qml", "general"},
    {"settings-general-sandbox", "SettingsTab.qml", "general-sandbox"},
    {"settings-general-location", "SettingsTab.qml", "general-location"},
    {"settings-updates", "SettingsTab.qml", "updates"},
    {"settings-apps", "SettingsTab.qml", "apps"},
    {"settings-apps-one", "SettingsTab.qml", "apps-one"},
    {"settings-apps-empty", "SettingsTab.qml", "apps-empty"},
    // Opened on General, then switched to Apps.
    {"settings-apps-first-show", "SettingsTab.qml", "apps-first-show"},
    {"settings-about-move", "SettingsTab.qml", "about-move"},
    {"settings-about-moving", "SettingsTab.qml", "about-moving"},
    {"settings-about-available", "SettingsTab.qml", "about-available"},
    {"settings-about-current", "SettingsTab.qml", "about-current"},
    {"account-signed-out", "AccountPage.qml", "signed-out-failed"},
    {"account-signed-in", "AccountPage.qml", "signed-in"},
    {"account-sign-out-dialog", "AccountPage.qml", "sign-out-dialog"},
};

const std::vector<Page>& allPages() {
  // The dark pages' names live as long as the program.
  static std::deque<std::string> darkNames;
  static const std::vector<Page> all = [] {
    std::vector<Page> result(std::begin(pages), std::end(pages));
    for (const Page& page : firstRunPages()) result.push_back(page);
    for (const Page& page : updatesPages()) result.push_back(page);
    for (const ScreenPage& page : screenPages)
      for (bool dark : {false, true}) {
        if (dark) darkNames.push_back(std::string(page.name) + "-dark");
        result.push_back({.name = dark ? darkNames.back().c_str() : page.name, .qml = mainWindow,
                          .snapshot = page.snapshot, .interface = "welcomed.interface.json",
                          .dark = dark, .section = page.section,
                          .minimumSize = page.minimumSize, .height = 800, .width = 1280,
                          .prepare = page.prepare, .adjust = page.adjust});
      }
    for (const VariantPage& page : variantPages) {
      result.push_back({.name = page.name, .qml = page.qml, .snapshot = nullptr,
                        .interface = nullptr, .variant = page.variant});
      darkNames.push_back(std::string(page.name) + "-dark");
      result.push_back({.name = darkNames.back().c_str(), .qml = page.qml, .snapshot = nullptr,
                        .interface = nullptr, .dark = true, .variant = page.variant});
    }
    return result;
  }();
  return all;
}

bool warned = false;

// A made-up screenshot: a window with a sidebar, a title and lines of text, in one colour.
QByteArray mockScreenshot(int width, int height, const QColor& accent) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(250, 249, 247));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool wide = width > height;
  const int unit = std::min(width, height) / 40;
  const int side = wide ? width / 4 : 0;
  const QColor tint = QColor::fromRgbF(0.7f + 0.3f * accent.redF(), 0.7f + 0.3f * accent.greenF(),
                                       0.7f + 0.3f * accent.blueF());
  painter.fillRect(QRect(0, 0, width, unit * 3), tint);
  if (wide) painter.fillRect(QRect(0, unit * 3, side, height), QColor(238, 236, 232));
  for (int row = 0; wide && row < 8; ++row)
    painter.fillRect(QRect(unit * 2, unit * (6 + 3 * row), side - unit * 4, unit),
                     QColor(210, 207, 200));
  painter.fillRect(QRect(side + unit * 3, unit * 6, (width - side) / 2, unit * 2), accent);
  for (int row = 0; unit * (12 + 3 * row) < height - unit * 4; ++row) {
    const int length = (width - side - unit * 6) * (row % 4 == 3 ? 3 : 5) / 5;
    painter.fillRect(QRect(side + unit * 3, unit * (12 + 3 * row), length, unit),
                     QColor(200, 198, 192));
  }
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "png");
  return bytes;
}

// Serves the fixtures' screenshots, whose addresses are paths on this server.
void serveScreenshots(ImageServer& images, pello::Snapshot& snapshot) {
  for (auto& app : snapshot.apps)
    for (auto& screenshot : app.screenshots) {
      if (!screenshot.url.starts_with('/')) continue;
      const QString path = QString::fromStdString(screenshot.url);
      images.add(path, {mockScreenshot(int(screenshot.width), int(screenshot.height),
                                       QColor(QString::fromStdString(app.accent))),
                        "image/png", "max-age=3600"});
      screenshot.url = images.url(path).toString().toStdString();
    }
}

// Whether every picture on show is there in full: the remote images that have an address.
bool picturesLoaded(QQuickItem* item) {
  if (!item || !item->isVisible()) return true;
  auto* image = qobject_cast<RemoteImage*>(item);
  if (image && !image->url().isEmpty() && (!image->ready() || image->shown() < 1)) return false;
  const auto children = item->childItems();
  return std::ranges::all_of(children, picturesLoaded);
}

void recordWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) warned = true;
  std::fprintf(stderr, "%s\n", qPrintable(message));
}

// The central model of a window page: the fake engine serving the snapshot fixture and the
// interface state read from the fixture as the store would.
bool makeWindowRig(std::optional<HeldSignInModel>& rig, const Page& page, const QDir& fixtures,
                   ImageServer& images) {
  auto interfaceText = zembrot::read_file(fixtures.filePath(page.interface).toStdString());
  if (!interfaceText || !InterfaceState::decode(*interfaceText)) {
    std::fprintf(stderr, "%s: unreadable interface fixture %s\n", page.name, page.interface);
    return false;
  }
  pello::Snapshot snapshot = readSnapshotFixture(fixtures.filePath(page.snapshot).toStdString());
  serveScreenshots(images, snapshot);
  ModelServices services;
  if (page.now > 0)
    services.now = [now = page.now] {
      using Clock = ModelServices::Clock;
      return Clock::time_point(
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(now)));
    };
  std::optional<std::shared_ptr<AccountKit>> kit;
  if (page.noAccounts) kit = nullptr;
  rig.emplace(std::move(snapshot), *InterfaceState::decode(*interfaceText),
              QUrl("http://127.0.0.1:5173"), std::move(services), nullptr, std::move(kit));
  if (!rig->data.isValid()) {
    std::fprintf(stderr, "%s: no temporary folder for the interface state\n", page.name);
    return false;
  }
  if (page.section)
    rig->model->setSection(*fromRaw<SidebarSection>(page.section));
  if (page.appPage) rig->model->setPath({AppRoute{page.appPage}});
  if (page.signingIn) rig->model->signIn();
  if (page.prepare) page.prepare(*rig);
  return true;
}

// "@2x" for a run at scale 2; nothing at 1×.
QString scaleSuffix() {
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
                           ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
                           : 1;
  return scale > 0 && scale != 1 ? "@" + QString::number(scale) + "x" : QString();
}

bool render(const Page& page, const QDir& fixtures, const QDir& out) {
  Appearance::instance().setDark(page.dark);
  // Both outlive the engine, whose window reads the model and the pictures to the end.
  ImageServer images;
  std::optional<HeldSignInModel> rig;
  QQmlApplicationEngine engine;
  engine.addImportPath(":/");
  // Windows are drawn at rest: spinners and placeholders hold still.
  Appearance::instance().setReduceMotion(page.snapshot != nullptr);
  if (page.snapshot) {
    if (!makeWindowRig(rig, page, fixtures, images)) return false;
    engine.setInitialProperties({{"pello", QVariant::fromValue(rig->model.get())}});
    engine.load(QUrl(page.qml));
  } else {
    if (page.variant) engine.setInitialProperties({{"variant", QString(page.variant)}});
    engine.load(QUrl(designPage(page.qml)));
  }
  auto* window = engine.rootObjects().isEmpty()
                     ? nullptr
                     : qobject_cast<QQuickWindow*>(engine.rootObjects().first());
  if (!window) {
    std::fprintf(stderr, "%s: no window\n", page.name);
    return false;
  }
  if (page.width > 0) window->resize(page.width, window->height());
  if (page.height > 0) window->resize(window->width(), page.height);
  if (page.minimumSize) window->resize(window->minimumSize());
  // The pointer rests off the window, so that nothing shows its hover look by chance.
  if (QScreen* screen = window->screen())
    QCursor::setPos(screen, screen->geometry().bottomRight());
  window->show();
  if (!QTest::qWaitForWindowExposed(window)) {
    std::fprintf(stderr, "%s: window never shown\n", page.name);
    return false;
  }
  if (findItem(window->contentItem(), "windowContent") &&
      !QTest::qWaitFor([&] { return mainWindowBuilt(window->contentItem()); }, 30000)) {
    std::fprintf(stderr, "%s: the window's content never came\n", page.name);
    return false;
  }
  if (page.adjust) page.adjust(*window);
  QTest::qWait(200);
  if (page.appPage && (page.scrolled > 0 || page.screenshot >= 0)) {
    QQuickItem* shown = findItem(window->contentItem(), QString("appPage-") + page.appPage);
    QQuickItem* scroll = findItem(shown, "appPageScroll");
    if (!shown || !scroll) {
      std::fprintf(stderr, "%s: no app page\n", page.name);
      return false;
    }
    if (page.scrolled > 0) scroll->setProperty("contentY", page.scrolled);
    if (page.screenshot >= 0) shown->setProperty("shownScreenshot", page.screenshot);
    // The bar or the viewer fades in; a page scrolled too little to turn compact keeps its
    // see-through bar.
    QQuickItem* fading = findItem(shown, page.screenshot >= 0 ? "screenshotViewer" : "barAction");
    const bool turns = page.screenshot >= 0 || shown->property("compact").toBool();
    if (!fading || !QTest::qWaitFor([&] { return turns ? fading->opacity() >= 1
                                                        : fading->opacity() <= 0; }, 10000)) {
      std::fprintf(stderr, "%s: the page never turned\n", page.name);
      return false;
    }
  }
  // Pictures from the image server arrive, and fade in, on their own time.
  if (!QTest::qWaitFor([&] { return picturesLoaded(window->contentItem()); }, 10000)) {
    std::fprintf(stderr, "%s: pictures never arrived\n", page.name);
    return false;
  }
  QImage image = window->grabWindow();
  QSize expected = window->size() * window->devicePixelRatio();
  if (image.size() != expected) {
    std::fprintf(stderr, "%s: grabbed %dx%d, window is %dx%d\n", page.name, image.width(),
                 image.height(), expected.width(), expected.height());
    return false;
  }
  QString file = out.filePath(QString(page.name) + scaleSuffix() + ".png");
  if (!image.save(file)) {
    std::fprintf(stderr, "%s: can't write %s\n", page.name, qPrintable(file));
    return false;
  }
  std::printf("%s\n", qPrintable(file));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A private runtime folder when the caller gives none, so that start-up stays quiet.
  QTemporaryDir runtime;
  if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR") && runtime.isValid()) {
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  }
  qInstallMessageHandler(recordWarnings);
  // The scale goes to Qt before the application starts: Qt reads it only then.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--scale") qputenv("QT_SCALE_FACTOR", argv[i + 1]);
  QApplication application(argc, argv);
  qmlRegisterType<ModelFixture>("Zembrot.Pello.Test", 1, 0, "ModelFixture");
  qmlRegisterType<SettingsFixture>("Zembrot.Pello.Test", 1, 0, "SettingsFixture");
  QStringList arguments = QApplication::arguments().mid(1);
  QString outPath, fixturesPath;
  QStringList wanted;
  std::optional<bool> firstRun;  // none: every page
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--out" && i + 1 < arguments.size())
      outPath = arguments[++i];
    else if (arguments[i] == "--fixtures" && i + 1 < arguments.size())
      fixturesPath = arguments[++i];
    else if (arguments[i] == "--first-run" || arguments[i] == "--not-first-run")
      firstRun = arguments[i] == "--first-run";
    else if (arguments[i] == "--scale" && i + 1 < arguments.size())
      ++i;  // read before the application started
    else
      wanted.push_back(arguments[i]);
  }
  if (outPath.isEmpty() || fixturesPath.isEmpty()) {
    std::fprintf(stderr, "usage: pello_shots --out DIR --fixtures DIR [--first-run | "
                         "--not-first-run] [--scale F] [PAGE…]\n");
    return 2;
  }
  QDir().mkpath(outPath);
  bool ok = true;
  for (const Page& page : allPages()) {
    if (!wanted.isEmpty() && !wanted.contains(page.name)) continue;
    if (firstRun && QString(page.name).startsWith("first-run") != *firstRun) continue;
    try {
      ok = render(page, QDir(fixturesPath), QDir(outPath)) && ok;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", page.name, error.what());
      ok = false;
    }
  }
  if (warned) std::fprintf(stderr, "pello_shots: warnings while rendering\n");
  return ok && !warned ? 0 : 1;
}
