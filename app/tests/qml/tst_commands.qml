// The main window's menu bar: the menus and items the commands give, their key labels,
// and an item doing what its command does.
import QtQuick
import QtQuick.Controls
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 800
    height: 600

    ModelFixture { id: fixture }

    Component {
        id: windowComponent
        ApplicationWindow {
            width: 700
            height: 500
            visible: true
            menuBar: CommandMenuBar { model: fixture.model }
        }
    }

    TestCase {
        name: "Commands"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
        }

        function test_menus() {
            const window = createTemporaryObject(windowComponent, root)
            const bar = window.menuBar
            const titles = []
            for (let i = 0; i < bar.count; ++i)
                titles.push(bar.menuAt(i).title)
            compare(titles, ["Zembrot", "Edit", "Go"])

            const go = bar.menuAt(2)
            compare(go.count, 6)
            compare(go.itemAt(1).text, "Library")
            compare(go.itemAt(1).entry.shortcut, "Ctrl+2")
            verify(go.itemAt(4) instanceof MenuSeparator)

            const app = bar.menuAt(0)
            const check = app.itemAt(1)
            compare(check.text, "Check for Updates")
            compare(check.entry.command, "checkForUpdates")
            check.triggered()
            compare(fixture.commands().filter(c => c === "checkForUpdates").length, 1)
        }
    }
}
