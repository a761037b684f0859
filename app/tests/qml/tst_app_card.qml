// The app cards and their grid over a real central model and the fake engine: clicks,
// the menu, hover lift, accessibility, and cards that keep their identity across snapshots.
import QtQuick
import QtQuick.Controls
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 1000
    height: 700

    ModelFixture {
        id: fixture
    }

    // "a" can be installed, "b" is installed by us with a version to go back to, "c" is
    // announced without a release.
    readonly property string catalog: JSON.stringify({
        apps: [
            { id: "a", name: "Alpha", tagline: "First", category: "media", accent: "#3a6ee8", listed: true,
              latestVersion: "1.0", installable: true, available: { version: "1.0" } },
            { id: "b", name: "Bravo", tagline: "Second", category: "tools", accent: "#e0664f", listed: true,
              latestVersion: "2.0", website: "https://b.example",
              installed: { version: "2.0", path: "/apps/b", source: "pello", managed: true, previousVersion: "1.2" } },
            { id: "c", name: "Charlie", tagline: "Soon", category: "tools", accent: "#2d8a6e", listed: true }
        ]
    })

    AppGrid {
        id: grid
        width: root.width
        pello: fixture.model
        source: fixture.model.lists.discoverGrid
    }

    ComingSoonCard {
        id: soon
        y: 400
        width: 340
        pello: fixture.model
        app: fixture.model.comingSoonApps[0] ?? ({})
    }

    AppMoreMenu {
        id: more
        x: 600
        y: 400
        pello: fixture.model
    }

    TestCase {
        name: "AppCard"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            Appearance.reduceMotion = false
            fixture.load(root.catalog)
            fixture.model.path = ["other"]
            mouseMove(root, root.width - 1, root.height - 1)
        }

        function cardFor(id) {
            for (let i = 0; i < grid.count; ++i)
                if (grid.itemAt(i).app.id === id)
                    return grid.itemAt(i)
            return null
        }

        function test_aClickOpensThePage() {
            const card = cardFor("a")
            compare(card.app.action.kind, "get")
            mouseClick(card, 30, card.height / 2)
            compare(fixture.model.path, ["a"])
        }

        function test_theButtonInstallsAndLeavesThePathAlone() {
            const card = cardFor("a")
            const button = findChild(card, "cardAction")
            mouseClick(button, button.width / 2, button.height / 2)
            verify(fixture.commands().indexOf("install a") >= 0, fixture.commands())
            compare(fixture.model.path, ["other"])
        }

        function test_aRightClickOpensTheAppsMenu() {
            const card = cardFor("b")
            const menu = findChild(card, "appMenu")
            mouseClick(card, 30, card.height / 2, Qt.RightButton)
            tryCompare(menu, "opened", true)
            // A collection of the script heap leaves the open menu's items alone.
            gc()
            wait(0)
            verify(menu.opened)
            const expected = fixture.model.appMenu("b").map(item => item.title)
            const titles = []
            let separators = 0
            for (let i = 0; i < menu.count; ++i) {
                const item = menu.itemAt(i)
                if (item instanceof MenuSeparator)
                    ++separators
                else
                    titles.push(item.text)
            }
            compare(titles, ["Open", "Open Website", "Show in Files", "Roll Back to 1.2",
                             "Automatic Updates", "Beta Versions"])
            compare(titles, expected)
            compare(separators, 2)
            menu.close()
            tryCompare(menu, "visible", false)
        }

        function test_theMenuKeysOpenTheMenu_data() {
            return [{ tag: "Menu", key: Qt.Key_Menu, modifiers: Qt.NoModifier },
                    { tag: "Shift+F10", key: Qt.Key_F10, modifiers: Qt.ShiftModifier }]
        }
        function test_theMenuKeysOpenTheMenu(data) {
            const card = cardFor("a")
            const menu = findChild(card, "appMenu")
            card.forceActiveFocus()
            keyClick(data.key, data.modifiers)
            tryCompare(menu, "opened", true)
            compare(menu.count, 1)
            compare(menu.itemAt(0).text, "Open Website")
            menu.close()
            tryCompare(menu, "visible", false)
        }

        function test_theMoreButton() {
            more.app = fixture.model.discoverGridApps[1]
            compare(more.app.id, "b")
            compare(more.Accessible.name, "More actions for Bravo")
            const menu = findChild(more, "appMenu")
            mouseClick(more, 18, 18)
            tryCompare(menu, "opened", true)
            compare(menu.itemAt(0).text, "Open")
            // A switch calls the model's intent with the value it flipped to.
            let automatic = null
            for (let i = 0; i < menu.count; ++i)
                if (menu.itemAt(i).objectName === "menu.automaticUpdates")
                    automatic = menu.itemAt(i)
            verify(automatic && !automatic.checked)
            // What a click does: the item flips itself, then reports.
            automatic.toggle()
            automatic.triggered()
            menu.close()
            tryCompare(menu, "visible", false)
            // The call reaches the engine from the model's worker.
            tryVerify(() => fixture.commands().indexOf("setAppSettings b") >= 0, 5000,
                      "setAppSettings b")
        }

        function test_hoverLifts_data() {
            return [{ tag: "motion", reduce: false, offset: -3 },
                    { tag: "reduce motion", reduce: true, offset: 0 }]
        }
        function test_hoverLifts(data) {
            Appearance.reduceMotion = data.reduce
            const card = cardFor("a")
            const content = findChild(card, "liftContent")
            const plate = findChild(card, "liftPlate")
            compare(plate.opacity, 0)
            mouseMove(card, 30, card.height / 2)
            tryCompare(plate, "opacity", 1)
            tryCompare(content.transform[0], "y", data.offset)
            mouseMove(root, root.width - 1, root.height - 1)
            tryCompare(plate, "opacity", 0)
            tryCompare(content.transform[0], "y", 0)
        }

        function test_accessibility() {
            const card = cardFor("a")
            compare(card.Accessible.role, Accessible.Button)
            compare(card.Accessible.name, card.app.accessibilityLabel)
            verify(card.Accessible.name.length > 0)
            compare(soon.Accessible.role, Accessible.Button)
        }

        function test_comingSoonCard() {
            compare(soon.app.id, "c")
            const button = findChild(soon, "comingSoonAction")
            const before = fixture.commands().length
            mouseClick(button, button.width / 2, button.height / 2)
            compare(fixture.model.path, ["other"])
            compare(fixture.commands().length, before)
            mouseClick(soon, 20, soon.height / 2)
            compare(fixture.model.path, ["c"])
        }
    }

    TestCase {
        name: "AppGridFade"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            grid.width = root.width
        }

        function cardsShown() {
            for (let i = 0; i < grid.count; ++i)
                if (grid.itemAt(i).opacity !== 1)
                    return false
            return true
        }

        // Cards that arrive after the first ones fade in; a relayout while they do (the
        // window taking its size, a column more or less) must not leave any of them
        // unseen.
        function test_everyCardEndsFullyShown_data() {
            return [{ tag: "motion", reduce: false }, { tag: "reduce motion", reduce: true }]
        }
        function test_everyCardEndsFullyShown(data) {
            Appearance.reduceMotion = data.reduce
            const apps = JSON.parse(root.catalog).apps
            fixture.load(JSON.stringify({ apps: [apps[0]] }))
            tryVerify(() => grid.settled && cardsShown())
            const more = apps.slice(0, 2)
            for (let i = 0; i < 6; ++i)
                more.push({ id: "n" + i, name: "New " + i, tagline: "Later", category: "tools",
                            accent: "#3a6ee8", listed: true, latestVersion: "1.0", installable: true,
                            available: { version: "1.0" } })
            fixture.load(JSON.stringify({ apps: more }))
            compare(grid.count, 8)
            if (!data.reduce)
                verify(!cardsShown(), "the new cards fade in")
            for (const width of [400, 1000, 700, 1000]) {
                grid.width = width
                wait(0)
            }
            tryVerify(cardsShown, 5000)
        }
    }

    TestCase {
        name: "AppGridIdentity"
        when: windowShown

        SignalSpy {
            id: changes
            target: grid.listModel
            signalName: "dataChanged"
        }
        SignalSpy {
            id: resets
            target: grid.listModel
            signalName: "modelReset"
        }

        function snapshotWith(a) {
            const apps = JSON.parse(root.catalog).apps
            Object.assign(apps[0], a)
            return JSON.stringify({ apps: apps })
        }

        function test_aCardOutlivesItsDownload() {
            fixture.load(snapshotWith({ activity: { kind: "downloading", received: 0, total: 0 } }))
            const card = grid.itemAt(0)
            compare(card.app.id, "a")
            const button = findChild(card, "cardAction")
            changes.clear()
            resets.clear()
            fixture.progress("a", 40, 100)
            compare(changes.count, 1)
            compare(card.app.action.kind, "progress")
            fuzzyCompare(card.app.action.fraction, 0.4, 1e-9)
            fixture.progress("a", 60, 100)
            compare(changes.count, 2)
            compare(resets.count, 0)

            fixture.load(snapshotWith({ available: undefined,
                                       installed: { version: "1.0", path: "/apps/a", source: "pello" } }))
            compare(grid.itemAt(0), card)
            compare(card.app.action.kind, "open")
            verify(button.finishing, "the check mark shows")
            tryCompare(button, "finishing", false)
            compare(resets.count, 0)
        }
    }
}
