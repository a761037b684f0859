// The main window's menu bar as a desktop user meets it, offscreen: a menu closed by Esc
// leaves one click to open the next, and the Edit menu's text commands act on the focused
// text field.

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <string>

#include "Appearance.h"
#include "InterfaceStore.h"
#include "MainWindowRig.h"
#include "TestSuites.h"

namespace menu_bar_suite {

InterfaceState welcomed() {
  InterfaceState state;
  state.hasCompletedWelcome = true;
  state.hasDismissedAdoptionNote = true;
  return state;
}

QPoint centre(QQuickItem* item) {
  return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// The window's menu bar: its titles and menus by position, opened by a click on the title.
struct MenuBarProbe {
  const MainWindowRig& rig;
  QQuickItem* menuBar = rig.window()->property("menuBar").value<QQuickItem*>();

  QQuickItem* title(int index) const {
    QQuickItem* item = nullptr;
    QMetaObject::invokeMethod(menuBar, "itemAt", Q_RETURN_ARG(QQuickItem*, item),
                              Q_ARG(int, index));
    return item;
  }
  QObject* menu(int index) const { return title(index)->property("menu").value<QObject*>(); }
  void open(int index) const {
    rig.click(title(index));
    QTRY_VERIFY(menu(index)->property("opened").toBool());
  }
};

class MenuBarTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void initTestCase() {
    QGuiApplication::setQuitOnLastWindowClosed(false);
    Appearance::instance().setReduceMotion(true);
  }
  void init() { QTest::failOnWarning(QRegularExpression(".*")); }

  // After Esc closes a menu of the window's menu bar with the pointer on its title, one
  // click on another title opens that menu, as a desktop's menu bar does.
  void aMenuClosedByEscapeLeavesOneClickToOpenTheNext() {
    // Hover as a desktop has it (the offscreen platform turns it off).
    qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
    const auto restore = qScopeGuard([] { qunsetenv("QT_QUICK_CONTROLS_HOVER_ENABLED"); });
    MainWindowRig rig{welcomed()};
    QVERIFY(QTest::qWaitForWindowActive(rig.window()));
    MenuBarProbe bar{rig};
    QVERIFY(bar.menuBar);
    QQuickItem* first = bar.title(0);
    QTest::mouseMove(rig.window(), centre(first));
    QTest::mouseClick(rig.window(), Qt::LeftButton, {}, centre(first));
    QTRY_VERIFY(bar.menu(0)->property("opened").toBool());
    // The pointer stays on the title.
    QTest::mouseMove(rig.window(), centre(first) + QPoint(2, 0));
    QTRY_VERIFY(first->property("hovered").toBool());
    QTest::keyClick(rig.window(), Qt::Key_Escape);
    QTRY_VERIFY(!bar.menu(0)->property("visible").toBool());
    QQuickItem* go = bar.title(2);
    QTest::mouseMove(rig.window(), centre(go));
    QTest::mouseClick(rig.window(), Qt::LeftButton, {}, centre(go));
    QTRY_VERIFY(bar.menu(2)->property("opened").toBool());
    QVERIFY(!bar.menu(0)->property("visible").toBool());
  }

  // The Edit menu's text commands act on the focused text field, each enabled only where
  // it can act; without a focused text field they are all disabled.
  void theEditMenusTextCommandsActOnTheFocusedField() {
    MainWindowRig rig{welcomed()};
    QVERIFY(QTest::qWaitForWindowActive(rig.window()));
    MenuBarProbe bar{rig};
    QVERIFY(bar.menuBar);
    QGuiApplication::clipboard()->setText("beacon");
    const QStringList textCommands = {"undo", "redo", "cut", "copy", "paste", "selectAll"};
    // Which commands of the Edit menu are enabled, as it opens; it closes again.
    const auto enabledCommands = [&] {
      QStringList enabled;
      bar.open(1);
      for (const QString& command : textCommands + QStringList{"find"}) {
        QQuickItem* entry = rig.item("command." + command);
        if (!entry) return QStringList{"no " + command};
        if (entry->isEnabled()) enabled << command;
      }
      QTest::keyClick(rig.window(), Qt::Key_Escape);
      return enabled;
    };
    QCOMPARE(enabledCommands(), QStringList{"find"});

    QQuickItem* field = nullptr;
    QTRY_VERIFY((field = rig.item("discoverSearch")) && field->isVisible());
    rig.click(field);
    QTRY_VERIFY(field->hasActiveFocus());
    for (char key : std::string("quill")) QTest::keyClick(rig.window(), key);
    QCOMPARE(rig.model->searchText(), QString("quill"));

    struct Step {
      const char* command;
      QStringList enabledBefore;
      const char* text;
      const char* selected;
      const char* clipboard;
    };
    for (const Step& step : {
             Step{"selectAll", {"undo", "paste", "selectAll", "find"}, "quill", "quill", "beacon"},
             Step{"copy", {"undo", "cut", "copy", "paste", "find"}, "quill", "quill", "quill"},
             Step{"cut", {"undo", "cut", "copy", "paste", "find"}, "", "", "quill"},
             // Undoing the cut brings the text back selected.
             Step{"undo", {"undo", "paste", "find"}, "quill", "quill", "quill"},
             Step{"redo", {"undo", "redo", "cut", "copy", "paste", "find"}, "", "", "quill"},
             Step{"paste", {"undo", "paste", "find"}, "quill", "", "quill"},
         }) {
      QCOMPARE(enabledCommands(), step.enabledBefore);
      bar.open(1);
      QQuickItem* entry = rig.item(QString("command.") + step.command);
      QVERIFY2(entry && entry->isEnabled(), step.command);
      rig.click(entry);
      QTRY_VERIFY2(!bar.menu(1)->property("visible").toBool(), step.command);
      QCOMPARE(field->property("text").toString(), QString(step.text));
      QCOMPARE(field->property("selectedText").toString(), QString(step.selected));
      QCOMPARE(QGuiApplication::clipboard()->text(), QString(step.clipboard));
      // The search follows the field, and the field keeps the focus.
      QCOMPARE(rig.model->searchText(), QString(step.text));
      QTRY_VERIFY2(field->hasActiveFocus(), step.command);
    }
  }

};

PELLO_TEST_MAIN(MenuBarTest)

}  // namespace menu_bar_suite

#include "menu_bar_test.moc"
