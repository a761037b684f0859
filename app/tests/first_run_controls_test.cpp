// The first run's choice controls, pictures and checklist drawn offscreen: the choices read
// and write only the host (clicks, what is saved, what is selected, a host that has gone,
// the login switch that changes only the flow), their sizes, scales and detail lines, what
// assistive technology sees of them, the pictures with animations off, the checklist's
// rows, the arrow's dashes, and outside text and a missing icon.

#include <sys/inotify.h>
#include <unistd.h>

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <cerrno>
#include <memory>

#include "Appearance.h"
#include "DoneChecklistRules.h"
#include "ModelFixture.h"
#include "Onboarding.h"
#include "QuickItems.h"
#include "RecordingHost.h"
#include "SnapshotFixture.h"
#include "TestSuites.h"

namespace first_run_controls_suite {

// Counts the times a file in a folder is replaced by a rename, as an atomic save does.
class Rewrites {
 public:
  // Watches the folder, not the file: a rename puts a new file under the name, and a watch on the
  // old file would stay with the old one.
  Rewrites(const QString& folder, QString name) : name_(std::move(name)) {
    // Non-blocking, so that count() returns when no event is waiting.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.toLocal8Bit().constData(), IN_MOVED_TO);
  }
  ~Rewrites() {
    // Closing the descriptor removes its watch too.
    if (fd_ >= 0) close(fd_);
  }
  bool watching() const { return fd_ >= 0; }
  // Reads whatever has come since the last call and returns the total since the watch began, so it
  // can be called again and again by QTRY_COMPARE.
  int count() {
    // Aligned because the bytes are read as inotify_event below, and large enough for an event
    // with the longest file name; read() fails when the next event doesn't fit.
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = read(fd_, buffer, sizeof buffer);
      // With nothing left to read, read() returns -1 and the loop ends.
      if (got <= 0) break;
      for (char* at = buffer; at < buffer + got;) {
        auto* event = reinterpret_cast<inotify_event*>(at);
        // The name is padded with zero bytes up to len; the conversion stops at the first of them.
        if (event->len > 0 && name_ == QString::fromLocal8Bit(event->name)) ++count_;
        // Events vary in length. For "interface.json", 14 characters and a zero byte are padded to
        // a len of 16, and with the 16-byte header the next event starts 32 bytes on.
        at += sizeof(inotify_event) + event->len;
      }
    }
    return count_;
  }

 private:
  QString name_;
  int fd_ = -1;
  int count_ = 0;
};

// A window holding `body` (QML using `root.flow` and `root.items`), shown offscreen.
struct Scene {
  QQmlEngine engine;
  // Declared after the engine, so it is destroyed before it; QML objects must not outlive their
  // engine.
  std::unique_ptr<QQuickWindow> window;

  // Leaves `window` null when the QML doesn't load. The warnings printed then fail the test as
  // well, because init() turns each warning into a failure.
  Scene(const QString& body, Onboarding* flow, DoneChecklistModel* items = nullptr) {
    // The module's QML files are found through its qmldir in the resources.
    engine.addImportPath(":/");
    QQmlComponent component(&engine);
    component.setData(("import QtQuick\nimport Zembrot.Pello\n"
                       "Window { id: root; width: 1000; height: 700; color: \"white\"\n"
                       "property Onboarding flow\nproperty DoneChecklistModel items\n" +
                       body + "\n}")
                          .toUtf8(),
                      QUrl("file:///first_run_controls_test.qml"));
    if (component.isError()) {
      for (const QQmlError& error : component.errors()) qWarning() << error.toString();
      return;
    }
    // Set during creation, before the bindings are first evaluated, so that `root.flow` isn't null
    // at the start.
    QObject* made = component.createWithInitialProperties(
        {{"flow", QVariant::fromValue(flow)}, {"items", QVariant::fromValue(items)}});
    if (!made) qWarning() << component.errorString();
    // Stays null if the root object isn't a window.
    window.reset(qobject_cast<QQuickWindow*>(made));
    if (window) {
      window->show();
      (void)QTest::qWaitForWindowExposed(window.get());
    }
  }
  QQuickItem* item(const QString& name) const {
    return window ? findItem(window->contentItem(), name) : nullptr;
  }
  // Clicks the middle of the item, in window coordinates. A failing QVERIFY returns only from this
  // helper: the test is marked failed, but its caller goes on.
  void click(QQuickItem* target) const {
    QVERIFY(target);
    QTest::mouseClick(window.get(), Qt::LeftButton, {},
                      target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
  }
};

bool selected(QQuickItem* control) { return control->property("selected").toBool(); }

// Null when the item has nothing to offer to assistive technology.
QAccessibleInterface* element(QQuickItem* item) {
  return QAccessible::queryAccessibleInterface(item);
}

// Every element below the window's content that assistive technology sees.
QList<QAccessibleInterface*> elements(QQuickWindow* window) {
  QList<QAccessibleInterface*> all;
  // A std::function because a lambda held by `auto` couldn't name itself. Each child is listed
  // before its own children; the window itself isn't listed, and a null node ends the walk.
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
    for (int i = 0; node && i < node->childCount(); ++i) {
      QAccessibleInterface* child = node->child(i);
      all << child;
      walk(child);
    }
  };
  walk(QAccessible::queryAccessibleInterface(window));
  return all;
}

// Each test makes its host and flow or model first and then a Scene with a few lines of QML around
// them, finds the controls by object name and checks properties, accessibility or pixels. The
// order of the declarations matters: the Scene is destroyed first, so the QML doesn't outlive what
// it is bound to.
class FirstRunControlsTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Appearance is one shared object, so the setting is fixed here for the whole suite instead of
  // depending on the machine.
  void initTestCase() { Appearance::instance().setReduceMotion(false); }
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  // Runs against a real model, so a click is followed through to the signal, the model's value and
  // the saved file.
  void theChoicesReadAndWriteOnlyTheHost() {
    int loginApplies = 0;
    ModelServices services;
    // Only counts, so that the end of the test can show that the login switch applied nothing.
    services.applyLoginItem = [&](bool, bool) { ++loginApplies; };
    HeldSignInModel rig(pello::Snapshot{}, InterfaceState{}, QUrl("https://accounts.example"),
                        std::move(services));
    Onboarding* flow = rig.model->onboarding();
    Scene scene("Column { PlaceChoice { onboarding: root.flow } LoginItemRow { onboarding: root.flow }"
                " NotificationChoice { onboarding: root.flow } }",
                flow);
    QVERIFY(scene.window);
    // Begun once the model and the scene are up, so that the count starts at the first click.
    Rewrites rewrites(rig.data.path(), "interface.json");
    QVERIFY(rewrites.watching());
    QSignalSpy changed(rig.model.get(), &PelloModel::interfaceChanged);

    struct Choice {
      const char* first;
      const char* second;
      bool (PelloModel::*value)() const;
    };
    int writes = 0;
    // The same steps for both choices: the first option starts selected, the second is chosen,
    // chosen again, and then the first is restored. That makes two writes a choice, four in the
    // end.
    for (const Choice& c : {Choice{"placeMenuBar", "placeHidden", &PelloModel::showsInMenuBar},
                            Choice{"notifyEverything", "notifyNeeded",
                                   &PelloModel::notifiesInstalledUpdates}}) {
      QVERIFY(selected(scene.item(c.first)) && !selected(scene.item(c.second)));
      scene.click(scene.item(c.second));
      ++writes;
      QCOMPARE((rig.model.get()->*c.value)(), false);
      QCOMPARE(changed.count(), writes);
      // The file may be written after the signal, so this waits for it, while the signal itself
      // must have come by the time the click returns.
      QTRY_COMPARE(rewrites.count(), writes);
      QVERIFY(!selected(scene.item(c.first)) && selected(scene.item(c.second)));
      // Chosen already: nothing changes and nothing is written. The click after it writes
      // once more, so a late write of this one would show in the count.
      scene.click(scene.item(c.second));
      QCOMPARE(changed.count(), writes);
      scene.click(scene.item(c.first));
      ++writes;
      QCOMPARE((rig.model.get()->*c.value)(), true);
      QTRY_COMPARE(rewrites.count(), writes);
      QCOMPARE(changed.count(), writes);
    }

    // The login switch is the flow's own choice until the step goes on.
    changed.clear();
    scene.click(scene.item("loginItemRow"));
    QCOMPARE(flow->openAtLogin(), false);
    QVERIFY(!scene.item("loginItemRow")->property("checked").toBool());
    QCOMPARE(changed.count(), 0);
    QVERIFY(rig.permissions->calls.empty());
    QVERIFY(rig.engine->commands().empty());
    QCOMPARE(loginApplies, 0);
    // Still the four writes of the two choices.
    QCOMPARE(rewrites.count(), writes);
  }

  void withTheHostGoneTheDefaultsShowAndClicksDoNothing() {
    auto host = std::make_unique<RecordingHost>();
    // Both answers differ from the defaults, so the change after the host has gone can be seen.
    host->menuBar = false;
    host->notifies = false;
    Onboarding flow(std::make_shared<PreviewPermissions>(), OnboardingStep::updates, host.get());
    Scene scene("Column { PlaceChoice { onboarding: root.flow } NotificationChoice { onboarding: root.flow } }",
                &flow);
    QVERIFY(selected(scene.item("placeHidden")) && selected(scene.item("notifyNeeded")));
    // The flow was given a plain pointer and now outlives its host; from here on it must answer
    // without touching it.
    host.reset();
    QVERIFY(selected(scene.item("placeMenuBar")) && !selected(scene.item("placeHidden")));
    QVERIFY(selected(scene.item("notifyEverything")) && !selected(scene.item("notifyNeeded")));
    for (const char* name : {"placeHidden", "notifyNeeded"}) {
      // With no host to take the choice, the click must neither crash nor select the control.
      scene.click(scene.item(name));
      QVERIFY2(!selected(scene.item(name)), name);
    }
  }

  void cardsRowsAndLinesKeepTheirSizes() {
    RecordingHost host;
    Onboarding flow(std::make_shared<PreviewPermissions>(), OnboardingStep::updates, &host);
    // Nine sentences, far more than two lines of a card can hold.
    const QString five = "One line of detail. " + QString("And another line of it. ").repeated(8);
    Scene scene("Column { spacing: 20\n"
                "PlaceChoice { onboarding: root.flow }\n"
                "LoginItemRow { onboarding: root.flow }\n"
                "NotificationChoice { onboarding: root.flow }\n"
                "Row { ChoiceCard { objectName: \"long\"; text: \"Long\"; detail: \"" + five +
                    "\" }\n ChoiceCard { objectName: \"short\"; text: \"Short\"; detail: \"One.\" } } }",
                &flow);
    QQuickItem* menuBar = scene.item("placeMenuBar");
    QQuickItem* hidden = scene.item("placeHidden");
    QCOMPARE(menuBar->width(), 236.0);
    QCOMPARE(scene.item("loginItemRow")->width(), 488.0);
    QCOMPARE(scene.item("notifyEverything")->parentItem()->width(), 488.0);

    // Settled: unselected small, a little larger under the pointer, selected at full size.
    QTRY_COMPARE(menuBar->property("effectiveScale").toDouble(), 1.0);
    QTRY_COMPARE(hidden->property("effectiveScale").toDouble(), 0.97);
    QTRY_COMPARE(menuBar->property("badge").value<QQuickItem*>()->opacity(), 1.0);
    QCOMPARE(hidden->property("badge").value<QQuickItem*>()->opacity(), 0.0);
    QTest::mouseMove(scene.window.get(), hidden->mapToScene(QPointF(30, 30)).toPoint());
    // Within a small tolerance, since an animated value needn't land on exactly 0.99.
    QTRY_VERIFY(std::abs(hidden->property("effectiveScale").toDouble() - 0.99) < 1e-6);
    // A far corner of the 1000 by 700 window, away from the controls, so that the hover ends.
    QTest::mouseMove(scene.window.get(), QPoint(990, 690));
    QTRY_VERIFY(std::abs(hidden->property("effectiveScale").toDouble() - 0.97) < 1e-6);

    // Details: a long one is cut at two lines, a short one still takes two lines' room.
    auto* longDetail = scene.item("long")->property("detailLabel").value<QQuickItem*>();
    auto* shortDetail = scene.item("short")->property("detailLabel").value<QQuickItem*>();
    QCOMPARE(longDetail->property("lineCount").toInt(), 2);
    QVERIFY(longDetail->property("truncated").toBool());
    QCOMPARE(shortDetail->property("lineCount").toInt(), 1);
    // One line against two, yet the same height: cards side by side line up whatever their text.
    QCOMPARE(shortDetail->height(), longDetail->height());
    QCOMPARE(scene.item("long")->height(), scene.item("short")->height());
  }

  // Looks at the controls through the accessibility interface only, first one by one and then as
  // the complete list for the window.
  void assistiveTechnologySeesButtonsAndOneSwitch() {
    RecordingHost host;
    Onboarding flow(std::make_shared<PreviewPermissions>(), OnboardingStep::updates, &host);
    Scene scene("Column { PlaceChoice { onboarding: root.flow } LoginItemRow { onboarding: root.flow }"
                " NotificationChoice { onboarding: root.flow } }",
                &flow);
    struct Control {
      const char* name;
      QString title;
      bool selected;
    };
    for (const Control& c : {Control{"placeMenuBar", "In the menu bar", true},
                             Control{"placeHidden", "Out of sight", false},
                             Control{"notifyEverything", "Everything", true},
                             Control{"notifyNeeded", "Only what needs me", false}}) {
      QAccessibleInterface* control = element(scene.item(c.name));
      QVERIFY2(control, c.name);
      QCOMPARE(control->role(), QAccessible::Button);
      QCOMPARE(control->text(QAccessible::Name), c.title);
      QVERIFY2(control->state().selected == c.selected, c.name);
      // No children, so the texts inside a card aren't read out as separate elements.
      QVERIFY2(control->childCount() == 0, c.name);
      QVERIFY2(control->actionInterface(), c.name);
    }
    // A press chooses, as a click does.
    element(scene.item("placeHidden"))->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    QCOMPARE(host.menuBar, false);
    QVERIFY(element(scene.item("placeHidden"))->state().selected);

    QAccessibleInterface* login = element(scene.item("loginItemRow"));
    QCOMPARE(login->text(QAccessible::Name), QString("Open at login"));
    QCOMPARE(login->childCount(), 0);
    QVERIFY(login->state().checkable && login->state().checked);
    // Changed in the flow and not by a click, to show that the switch's state follows the flow.
    flow.setOpenAtLogin(false);
    QVERIFY(!login->state().checked);

    // Only the controls are there: nothing of their sketches.
    QStringList names;
    // Covers the whole window, so an extra element, even one without a name, would lengthen the
    // list. Sorted because the order in the tree isn't what is tested.
    for (QAccessibleInterface* each : elements(scene.window.get()))
      names << each->text(QAccessible::Name);
    names.sort();
    QCOMPARE(names, (QStringList{"Everything", "In the menu bar", "Only what needs me",
                                 "Open at login", "Out of sight"}));
  }

  void picturesAreInNoAccessibilityTreeAndFinalAtOnceWithoutAnimations() {
    RecordingHost host;
    Onboarding flow(std::make_shared<PreviewPermissions>(), OnboardingStep::move, &host);
    Scene scene(
        "Column {\n"
        "MoveIllustration { objectName: \"move\"; onboarding: root.flow; animates: false;"
        " folder: SystemIcons.source(\"folder\") }\n"
        "NotificationIllustration { objectName: \"notify\"; animates: false;"
        " app: ({name: \"Alpha\", accent: \"#e0664f\", latestVersion: \"2.0.0\"}) }\n"
        "AccountIllustration { objectName: \"account\"; animates: false;"
        " apps: [{id: \"a\", name: \"A\"}, {id: \"b\", name: \"B\"}, {id: \"c\", name: \"C\"},"
        " {id: \"d\", name: \"D\"}, {id: \"e\", name: \"E\"}] }\n"
        "DoneIllustration { objectName: \"done\"; animates: false } }",
        &flow);
    QVERIFY(scene.window);
    // The pictures only decorate, so the window must offer no element at all.
    QVERIFY(elements(scene.window.get()).isEmpty());

    // The first frame is the last: the move row full size, the mark at rest and no glide.
    QQuickItem* move = scene.item("move");
    QVERIFY(move->property("appeared").toBool());
    QCOMPARE(scene.item("moveMark")->opacity(), 1.0);
    QCOMPARE(scene.item("moveFolder")->property("status").toInt(), 1);  // Image.Ready
    QCOMPARE(scene.item("bannerArea")->opacity(), 1.0);
    QCOMPARE(scene.item("bannerArea")->property("shift").toDouble(), 0.0);
    QQuickItem* account = scene.item("account");
    // Offsets from the middle of the picture. The five apps form an arch: the middle one is
    // highest, at 50, and the outer ones lowest, at 78, since y grows downwards.
    const double xs[] = {-156, -78, 0, 78, 156}, ys[] = {78, 64, 50, 64, 78};
    for (int i = 0; i < 5; ++i) {
      QQuickItem* app = scene.item("fanApp" + QString::number(i));
      // Adding 32 to the item's corner gives the point compared: the first app has its x at half
      // the picture's width less 188.
      QCOMPARE(app->x() + 32 - account->width() / 2, xs[i]);
      QCOMPARE(app->y() + 32 - account->height() / 2, ys[i]);
      // From -18 to 18 degrees in steps of 9, so the middle app stands upright.
      QCOMPARE(app->rotation(), -18.0 + 9 * i);
      QCOMPARE(app->opacity(), 1.0);
    }
    // The confetti isn't merely hidden: no such item exists.
    QVERIFY(!scene.item("confetti0"));
    QCOMPARE(scene.item("doneCheck")->scale(), 1.0);
    // The loop never starts.
    QTest::qWait(0);
    QVERIFY(!move->property("glide").toBool());
  }

  void theChecklistsRowsComeInOnceAndAChangedRowStandsInPlace() {
    DoneChecklistModel model;
    const DoneChecklistItem menuBar{"menubar.rectangle", "In the menu bar", true};
    const DoneChecklistItem login{"power", "Opens at login", true};
    const DoneChecklistItem signedOut{"person.crop.circle", "Not signed in", false};
    // Set before the scene is made, so these are the rows that come in with an entrance.
    model.setItems({menuBar, login, signedOut});
    Scene scene("DoneChecklist { items: root.items }", nullptr, &model);
    QVERIFY(scene.window);
    QQuickItem* card = scene.item("doneChecklist");
    QCOMPARE(card->width(), 340.0);
    // The rows follow one another: 500, 600 and 700 ms.
    for (int k = 0; k < 3; ++k)
      QCOMPARE(scene.item("checklistRow" + QString::number(k))->property("entranceDelay").toInt(),
               500 + 100 * k);
    QTRY_VERIFY(card->property("appeared").toBool());
    QTRY_COMPARE(scene.item("checklistRow2")->opacity(), 1.0);
    // The card speaks for its rows, with their texts joined by line breaks.
    QCOMPARE(element(card)->text(QAccessible::Name),
             QString("In the menu bar\nOpens at login\nNot signed in"));

    // An account arrives: its row stands in the last place at once, with no entrance.
    model.setItems({menuBar, login, {"person.crop.circle.fill", "Signed in as Ada", true}});
    // Looked up again, because the row may have been built anew for the changed item.
    QQuickItem* last = scene.item("checklistRow2");
    QCOMPARE(last->property("text").toString(), QString("Signed in as Ada"));
    // Compared without waiting: a row that faded or slid in would be caught part of the way.
    QCOMPARE(last->opacity(), 1.0);
    QCOMPARE(last->property("lift").toDouble(), 0.0);
  }

  void theArrowsDashesRepeatEveryNinePoints() {
    RecordingHost host;
    Onboarding flow(std::make_shared<PreviewPermissions>(), OnboardingStep::move, &host);
    Scene scene("MoveArrow { }", &flow);
    QQuickItem* arrow = scene.item("moveArrow");
    QVERIFY(arrow);
    // Drawn at four times the size, so a period of nine points measures 36 pixels and rounding
    // matters less.
    auto grab = arrow->grabToImage(QSize(int(arrow->width()) * 4, int(arrow->height()) * 4));
    QVERIFY(grab);
    QSignalSpy ready(grab.data(), &QQuickItemGrabResult::ready);
    // The picture is rendered later, by the window, and can be read only once this signal has
    // come.
    QVERIFY(ready.wait());
    const QImage image = grab->image();
    // Along the shaft, before the head: where each run of ink starts.
    const int y = image.height() / 2;
    QList<int> starts;
    // The first dash's cap is cut by the shape's edge: its run starts early.
    bool inked = true;
    // Leaves out the last 12 points, 48 pixels at this scale, where the head is.
    for (int x = 0; x < image.width() - 4 * 12; ++x) {
      // Alpha above a quarter counts as ink, so that the faint pixels at a dash's smoothed edge
      // don't.
      const bool ink = qAlpha(image.pixel(x, y)) > 64;
      if (ink && !inked) starts << x;
      inked = ink;
    }
    // Without enough runs the loop below would compare little or nothing and still pass.
    QVERIFY2(starts.size() >= 8, qPrintable(QString::number(starts.size())));
    // Each run must start 36 pixels after the one before, give or take the one pixel an edge can
    // shift.
    for (int i = 1; i < starts.size(); ++i)
      QVERIFY2(std::abs(starts[i] - starts[i - 1] - 36) <= 1,
               qPrintable(QString("run %1 starts %2 px after the one before")
                              .arg(i).arg(starts[i] - starts[i - 1])));
  }

  void outsideTextIsShownAsWrittenAndAMissingIconIsLeftOut() {
    Scene scene(
        "Column {\n"
        "NotificationIllustration { animates: false; everything: false;"
        " app: ({name: \"<b>Alpha</b>\", accent: \"#e0664f\", latestVersion: \"2.0.0\"}) }\n"
        "MoveIllustration { objectName: \"move\"; animates: false;"
        " folder: SystemIcons.source(\"no-such-icon-in-any-theme\") }\n"
        "Image { objectName: \"direct\"; source: \"image://systemicon/no-such-icon-in-any-theme\" } }",
        nullptr);
    // The name contains markup on purpose: the tags must come out as characters, both in the title
    // and in the body.
    QQuickItem* title = scene.item("bannerTitle");
    QCOMPARE(title->property("text").toString(), QString("<b>Alpha</b> 2.0.0 is ready"));
    // The text alone would look right even if the label went on to interpret the tags, so the
    // format is checked too.
    QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(scene.item("bannerBody")->property("text").toString(),
             QString("Restart <b>Alpha</b> to finish updating."));
    // No folder, and no warning (any warning fails this test).
    QCOMPARE(scene.item("moveFolder")->property("status").toInt(), 0);  // Image.Null
    QTRY_COMPARE(scene.item("direct")->property("status").toInt(), 1);  // a clear image
  }
};

PELLO_TEST_MAIN(FirstRunControlsTest)

}  // namespace first_run_controls_suite

#include "first_run_controls_test.moc"
