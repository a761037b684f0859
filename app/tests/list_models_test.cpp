// The lists the screens show, kept by id by the central model over the fake engine and the
// real pump: each follows its derived list, a download's progress changes only the roles of
// that app's rows, and a refresh changes rows in place.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <set>

#include "TestSuites.h"
#include "FakeEngine.h"
#include "PelloModel.h"
#include "SnapshotFixture.h"
#include "SystemPermissions.h"
#include "UpdatesPresentation.h"

namespace {

namespace ev = pello::event;

// "a" downloads its update, "b" is up to date, "c" is announced, "d" is listed and can be
// installed, "e" came to the machine directly and is looked after now.
pello::Snapshot listsCatalog(const char* aActivity = R"({"kind": "downloading", "received": 0, "total": 0})") {
  return snapshotFromJSON(std::string(R"({"apps": [
      {"id": "a", "name": "Alpha", "category": "media", "listed": true, "latestVersion": "2",
       "available": {"version": "2"}, "activity": )") + aActivity + R"(,
       "installed": {"version": "1", "path": "/apps/a", "source": "pello", "managed": true}},
      {"id": "b", "name": "Bravo", "category": "tools", "listed": true, "latestVersion": "1",
       "installed": {"version": "1", "path": "/apps/b", "source": "pello", "managed": true}},
      {"id": "c", "name": "Charlie", "category": "tools", "listed": true},
      {"id": "d", "name": "Delta", "category": "media", "listed": true, "latestVersion": "3",
       "available": {"version": "3"}, "installable": true},
      {"id": "e", "name": "Echo", "category": "tools", "listed": true, "latestVersion": "1",
       "installed": {"version": "1", "path": "/apps/e", "source": "direct", "managed": true}}],
      "catalog": {"fetchedAt": 1718000000}})");
}

QStringList listIds(const AppListModel& list) {
  QStringList result;
  for (int row = 0; row < list.rowCount(); ++row)
    result << list.index(row).data(Qt::UserRole + 1).toString();
  return result;
}

QStringList listIds(const std::vector<pello::AppView>& apps) {
  QStringList result;
  for (const auto& app : apps) result << QString::fromStdString(app.id);
  return result;
}

// The names of the roles a dataChanged signal carried.
std::set<QByteArray> changedRoles(const AppListModel& list, const QList<QVariant>& signal) {
  std::set<QByteArray> names;
  for (int role : signal.at(2).value<QList<int>>()) names.insert(list.roleNames().value(role));
  return names;
}

// Every signal a list can send, counted.
struct ListSpies {
  QSignalSpy inserted, removed, moved, reset, changed;
  explicit ListSpies(AppListModel* list)
      : inserted(list, &QAbstractItemModel::rowsInserted),
        removed(list, &QAbstractItemModel::rowsRemoved),
        moved(list, &QAbstractItemModel::rowsMoved),
        reset(list, &QAbstractItemModel::modelReset),
        changed(list, &QAbstractItemModel::dataChanged) {}
  int structural() const {
    return int(inserted.count() + removed.count() + moved.count() + reset.count());
  }
};

struct ListsRig {
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>(listsCatalog());
  PelloModel model{engine,   nullptr, PelloEnvironment{}, std::nullopt,
                   nullptr,  std::make_shared<PreviewPermissions>()};
  ListModels& lists = *model.lists();
};

}  // namespace

class ListModelsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void everyListFollowsItsDerivedList() {
    ListsRig rig;
    const UpdatesPresentation updates{rig.model.snapshot().apps};
    const std::vector<std::pair<const char*, std::pair<AppListModel*, QStringList>>> rows{
        {"discover", {rig.lists.discover(), listIds(rig.model.discoverApps())}},
        {"grid", {rig.lists.discoverGrid(), listIds(rig.model.discoverGridApps())}},
        {"coming soon", {rig.lists.comingSoon(), listIds(rig.model.comingSoonApps())}},
        {"featured", {rig.lists.featured(), listIds(rig.model.featuredApps())}},
        {"library", {rig.lists.library(), listIds(rig.model.libraryApps())}},
        {"adopted", {rig.lists.adopted(), listIds(rig.model.adoptedApps())}},
        {"updates ready", {rig.lists.updatesReady(), listIds(updates.ready())}},
        {"updates available", {rig.lists.updatesAvailable(), listIds(updates.available())}},
    };
    for (const auto& [name, list] : rows) QVERIFY2(listIds(*list.first) == list.second, name);
    // The fixture puts something in most of them.
    QCOMPARE(listIds(*rig.lists.library()), (QStringList{"a", "b", "e"}));
    QCOMPARE(listIds(*rig.lists.comingSoon()), QStringList{"c"});
    QCOMPARE(listIds(*rig.lists.updatesAvailable()), QStringList{"a"});

    // Narrowing a list changes only that list.
    ListSpies discover(rig.lists.discover()), grid(rig.lists.discoverGrid()),
        library(rig.lists.library());
    rig.model.setSearchText("Delta");
    QCOMPARE(listIds(*rig.lists.discover()), QStringList{"d"});
    rig.model.setDiscoverCategory("media");
    QCOMPARE(listIds(*rig.lists.discoverGrid()), (QStringList{"a", "d"}));
    rig.model.setLibraryFilter(LibraryFilter::updates);
    QCOMPARE(listIds(*rig.lists.library()), QStringList{"a"});
    QCOMPARE(discover.removed.count(), 4);
    QCOMPARE(grid.removed.count(), 2);
    QCOMPARE(library.removed.count(), 2);
    QCOMPARE(discover.changed.count() + grid.changed.count() + library.changed.count(), 0);
  }

  // A download's progress through the real pump: no list is made again, only the rows of
  // the downloading app change, and only in the roles its numbers show in.
  void progressChangesOnlyItsRowsRoles() {
    ListsRig rig;
    QAbstractItemModelTester tester(rig.lists.library(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    rig.model.start();
    const int reads = rig.engine->snapshotCalls();
    QSignalSpy listsChanged(&rig.model, &PelloModel::listsChanged);
    std::map<QString, AppListModel*> all{
        {"discover", rig.lists.discover()},         {"grid", rig.lists.discoverGrid()},
        {"coming soon", rig.lists.comingSoon()},    {"featured", rig.lists.featured()},
        {"library", rig.lists.library()},           {"adopted", rig.lists.adopted()},
        {"ready", rig.lists.updatesReady()},        {"available", rig.lists.updatesAvailable()}};
    std::map<QString, std::unique_ptr<ListSpies>> spies;
    for (const auto& [name, list] : all) spies[name] = std::make_unique<ListSpies>(list);

    rig.engine->push(ev::progress{"a", 40, 100});
    QTRY_COMPARE(rig.lists.library()->row("a").value("progress").toMap().value("received"),
                 QVariant::fromValue<qulonglong>(40));

    QCOMPARE(listsChanged.count(), 0);
    QCOMPARE(rig.engine->snapshotCalls(), reads);
    // The Updates screen's subtitle of a downloading app is its state line, so it moves too.
    const std::set<QByteArray> progressRoles{"progress", "action", "stateLine", "updatesSubtitle",
                                             "app"};
    for (const auto& [name, list] : all) {
      const ListSpies& spy = *spies[name];
      QVERIFY2(spy.structural() == 0, qPrintable(name));
      if (!list->contains("a")) {
        QVERIFY2(spy.changed.isEmpty(), qPrintable(name));
        continue;
      }
      QVERIFY2(spy.changed.count() == 1, qPrintable(name));
      const int row = int(listIds(*list).indexOf("a"));
      QCOMPARE(spy.changed.at(0).at(0).value<QModelIndex>().row(), row);
      QCOMPARE(spy.changed.at(0).at(1).value<QModelIndex>().row(), row);
      QCOMPARE(changedRoles(*list, spy.changed.at(0)), progressRoles);
    }
    const auto action = rig.lists.library()->row("a").value("action").value<PrimaryAction>();
    QCOMPARE(action, PrimaryAction::progress(0.4));

    // The download ends: the refresh changes the row in place and its live numbers go.
    auto done = listsCatalog(R"("idle")");
    done.apps[0].installed->version = "2";
    done.apps[0].available.reset();
    rig.engine->setSnapshot(done);
    rig.engine->push(ev::installed{"a", "2"});
    QTRY_VERIFY(rig.lists.library()->row("a").value("progress").isNull());
    QCOMPARE(rig.lists.library()->row("a").value("installedVersion").toString(), "2");
    QCOMPARE(spies["library"]->structural(), 0);
    // It has no update to offer any more: it leaves that list, and only that one.
    QCOMPARE(listIds(*rig.lists.updatesAvailable()), QStringList());
    QCOMPARE(spies["available"]->removed.count(), 1);
    rig.model.stop();
  }
};

PELLO_TEST_GUILESS_MAIN(ListModelsTest)
#include "list_models_test.moc"
