// The Library screen and its cards over the central model and the fake engine: the count,
// the filter, the empty and nothing-pending states with their apps, the name order, the
// grid's columns, cards that outlive a snapshot, and an install from Discover seen to its
// end on both screens.
import QtQuick
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 1100
    height: 700

    ModelFixture {
        id: fixture
    }
    WindowShell {
        id: windowShell
        model: fixture.model
    }
    AccessibilityProbe {
        id: accessibility
    }

    function app(id, name, more) {
        return Object.assign({ id: id, name: name, tagline: name + " does things", category: "productivity",
                               accent: "#3a6ee8", listed: true, latestVersion: "1.0", installable: true },
                             more || {})
    }
    function installed(id, name, version, more) {
        return app(id, name, Object.assign({ installed: { version: version, source: "pello", managed: true } }, more || {}))
    }

    Component {
        id: libraryComponent
        LibraryView {
            width: root.width
            height: root.height
            model: fixture.model
            shell: windowShell
        }
    }

    TestCase {
        name: "Library"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            fixture.model.libraryFilter = PelloTypes.LibraryFilter.all
            fixture.model.section = PelloTypes.SidebarSection.library
            fixture.model.path = []
        }

        function make(apps) {
            fixture.load(JSON.stringify({ apps: apps }))
            const view = createTemporaryObject(libraryComponent, root)
            // Laid out before anything is clicked.
            waitForRendering(view)
            return view
        }
        function subtitle(view) {
            const text = findChild(view, "headerSubtitle")
            return text.visible ? text.text : ""
        }
        function cards(view) {
            const grid = findChild(view, "libraryGrid")
            const found = []
            for (let i = 0; i < grid.count; ++i)
                found.push(grid.itemAt(i))
            return found
        }
        function iconNames(state) {
            const names = []
            const icons = findChild(state, "emptyIcons")
            for (let i = 0; i < icons.count; ++i)
                names.push(icons.itemAt(i).name)
            return names
        }

        function test_nothingInstalled() {
            const view = make(["a", "b", "c", "d", "e"].map(id => app(id, "App " + id)))
            compare(subtitle(view), "")
            compare(findChild(view, "libraryFilter"), null)
            const empty = findChild(view, "libraryEmpty")
            verify(empty.visible)
            compare(iconNames(empty), ["App a", "App b", "App c", "App d"])
            const button = findChild(empty, "discoverApps")
            compare(button.text, "Discover Apps")
            mouseClick(button)
            compare(fixture.model.section, PelloTypes.SidebarSection.discover)
        }

        function test_theCount_data() {
            return [{ tag: "one", apps: 1, text: "1 app on this computer" },
                    { tag: "two", apps: 2, text: "2 apps on this computer" }]
        }
        function test_theCount(data) {
            const apps = [app("x", "Listed only")]
            for (let i = 0; i < data.apps; ++i)
                apps.push(installed("i" + i, "Installed " + i, "1.0"))
            const view = make(apps)
            compare(subtitle(view), data.text)
            verify(findChild(view, "libraryFilter").visible)
        }

        function test_nothingPendingUnderUpdates() {
            // Five installed, up to date, in snapshot order (not by name).
            const view = make([installed("e", "Echo", "1.0"), app("x", "Listed"), installed("c", "Charlie", "1.0"),
                               installed("a", "Alpha", "1.0"), installed("d", "Delta", "1.0"),
                               installed("b", "Bravo", "1.0")])
            mouseClick(findChild(view, "filterUpdates"))
            compare(fixture.model.libraryFilter, PelloTypes.LibraryFilter.updates)
            const state = findChild(view, "libraryNoUpdates")
            verify(state.visible)
            verify(!findChild(view, "libraryGrid").visible)
            verify(findChild(state, "emptySymbolTile").visible)
            compare(iconNames(state), ["Echo", "Charlie", "Alpha", "Delta"])
            compare(findChild(state, "emptyTitle").text, "All your apps are up to date.")
            compare(subtitle(view), "5 apps on this computer")
            verify(findChild(view, "filterUpdates").Accessible.selected)
            verify(!findChild(view, "filterAll").Accessible.selected)
            // Back to all, through an assistive technology's Press.
            verify(accessibility.press(findChild(view, "filterAll")))
            compare(fixture.model.libraryFilter, PelloTypes.LibraryFilter.all)
            verify(findChild(view, "libraryGrid").visible)
        }

        function test_theCardsByName() {
            const view = make([installed("z", "zebra", "1.0"), installed("e1", "Éclair", "1.0"),
                               installed("a", "apple", "1.0"), installed("e2", "Éclair", "2.0"),
                               installed("u", "Unlisted", "3.0", { listed: false })])
            compare(cards(view).map(card => card.app.id), ["a", "e1", "e2", "u", "z"])
        }

        function test_columns() {
            const view = make([installed("a", "Alpha", "1.0"), installed("b", "Bravo", "1.0"),
                               installed("c", "Charlie", "1.0")])
            const grid = findChild(view, "libraryGrid")
            grid.width = 1048
            compare(grid.columns.count, 2)
            for (const card of cards(view))
                compare(card.width, 516)
        }

        // The cards stand in the middle of the content column, however few they are; a
        // short last row still starts at the grid's leading edge.
        function test_theGridIsCentred_data() {
            return [
                // The default window's detail: 1060 less the sidebar and its rule.
                { tag: "one card, default window", width: 849, apps: 1, columns: 1 },
                { tag: "two cards, default window", width: 849, apps: 2, columns: 1 },
                { tag: "three cards in two columns", width: 1100, apps: 3, columns: 2 },
                { tag: "one card, wide", width: 1300, apps: 1, columns: 2 },
            ]
        }
        function test_theGridIsCentred(data) {
            const apps = []
            for (let i = 0; i < data.apps; ++i)
                apps.push(installed("a" + i, "App " + i, "1.0"))
            const view = make(apps)
            view.width = data.width
            const grid = findChild(view, "libraryGrid")
            const column = findChild(view, "screenColumn")
            tryCompare(grid.columns, "count", data.columns)
            waitForRendering(view)
            const placed = cards(view)
            compare(placed.length, data.apps)
            // The grid's columns, whole, about the column's centre.
            const columnCentre = column.mapToItem(view, column.width / 2, 0).x
            const first = placed[0].mapToItem(view, 0, 0).x
            const span = data.columns * placed[0].width + (data.columns - 1) * grid.spacing
            fuzzyCompare(first + span / 2, columnCentre, 0.5)
            // The grid itself spans the column's text width, from the header's edge to its end.
            const header = findChild(view, "screenHeader")
            fuzzyCompare(grid.mapToItem(view, 0, 0).x, header.mapToItem(view, 0, 0).x, 0.5)
            fuzzyCompare(grid.width, header.width, 0.5)
            // (The cards glide to their places when the columns change.)
            const last = placed[data.apps - 1]
            if (data.apps > data.columns)
                tryVerify(() => Math.abs(last.mapToItem(view, 0, 0).x - first) < 0.5, 5000,
                          "the last row starts under the first column")
        }

        function test_aNewSnapshotKeepsEachCard() {
            const apps = [installed("a", "Alpha", "1.0"), installed("b", "Bravo", "1.0")]
            const view = make(apps)
            const before = cards(view)
            apps[0].available = { version: "1.1" }
            apps.push(installed("c", "Charlie", "1.0"))
            fixture.load(JSON.stringify({ apps: apps }))
            const after = cards(view)
            compare(after.length, 3)
            compare(after[0], before[0])
            compare(after[1], before[1])
            compare(after[0].app.chipName, "updateAvailable")
        }

        // A long library makes the cards near the screen only, and the others as the page
        // scrolls to them.
        function test_aLongLibraryIsMadeAsItScrolls() {
            const apps = []
            for (let i = 0; i < 400; ++i)
                apps.push(installed("a" + (1000 + i), "App " + (1000 + i), "1.0"))
            const view = make(apps)
            const grid = findChild(view, "libraryGrid")
            compare(grid.count, 400)
            verify(grid.itemAt(0) !== null)
            compare(grid.itemAt(399), null)
            let made = 0
            for (let i = 0; i < grid.count; ++i)
                if (grid.itemAt(i)) ++made
            verify(made < 100, made)
            view.flickable.contentY = view.flickable.contentHeight - view.flickable.height
            tryVerify(() => grid.itemAt(399) !== null)
            compare(grid.itemAt(399).app.id, "a1399")
            compare(grid.itemAt(0), null)
        }

        function test_aCard() {
            const view = make([installed("a", "<b>X</b>", "2.0.0-beta.1", { channel: "beta", accent: "#zzz" })])
            const card = cards(view)[0]
            compare(findChild(card, "libraryName").text, "<b>X</b>")
            compare(findChild(card, "libraryName").textFormat, Text.PlainText)
            compare(findChild(card, "libraryVersion").text, "Version 2.0.0-beta.1")
            compare(findChild(card, "libraryVersion").font.family,
                    Typography.figures(Typography.subheadline.pixelSize).family)
            verify(findChild(card, "channelPill").visible)
            compare(card.Accessible.role, Accessible.Button)
            compare(card.Accessible.name, card.app.accessibilityLabel)
            mouseClick(card, 30, card.height / 2)
            compare(fixture.model.path, ["a"])
            fixture.model.path = ["other", "more"]
            verify(accessibility.press(card))
            compare(fixture.model.path, ["a"])
            const menu = findChild(card, "appMenu")
            mouseClick(card, 30, card.height / 2, Qt.RightButton)
            tryCompare(menu, "opened", true)
            menu.close()
            tryCompare(menu, "visible", false)
        }
    }

    Component {
        id: discoverComponent
        DiscoverView {
            width: root.width
            height: root.height
            model: fixture.model
            shell: windowShell
        }
    }

    // Get on Discover to Open, and the Library card that follows.
    TestCase {
        name: "InstallRoad"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            Appearance.reduceMotion = false
        }

        function cardOf(grid, id) {
            for (let i = 0; i < grid.count; ++i)
                if (grid.itemAt(i).app.id === id)
                    return grid.itemAt(i)
            return null
        }

        function test_getToOpen() {
            const quill = app("quill", "Quill", { available: { version: "1.0.0" }, latestVersion: "1.0.0" })
            const other = installed("tally", "Tally", "2.0")
            fixture.load(JSON.stringify({ apps: [quill, other] }))
            const discover = createTemporaryObject(discoverComponent, root)
            const grid = findChild(discover, "discoverGrid")
            tryVerify(() => grid.settled)
            waitForRendering(discover)
            const card = cardOf(grid, "quill")
            const button = findChild(card, "cardAction")
            // As an assistive technology presses it (the cards may still be gliding to their
            // columns).
            verify(accessibility.press(findChild(button, "actionCapsule")))
            compare(fixture.commands(), ["install quill"])

            // The engine reports the download, then its numbers, then the installed copy.
            fixture.load(JSON.stringify({ apps: [Object.assign({}, quill, { activity: { kind: "downloading", received: 0, total: 100 } }), other] }))
            compare(cardOf(grid, "quill"), card)
            const ring = findChild(button, "progressRing")
            for (const [received, percent] of [[30, "30%"], [80, "80%"]]) {
                fixture.progress("quill", received, 100)
                compare(button.phase, 1)
                compare(ring.Accessible.name, percent)
            }
            fixture.load(JSON.stringify({ apps: [Object.assign({}, quill, { available: undefined,
                installed: { version: "1.0.0", source: "pello", managed: true } }), other] }))
            compare(cardOf(grid, "quill"), card)
            compare(button.phase, 2)
            tryCompare(button, "phase", 0)
            compare(findChild(button, "actionCapsule").text, "Open")

            fixture.model.libraryFilter = PelloTypes.LibraryFilter.all
            const library = createTemporaryObject(libraryComponent, root)
            const libraryGrid = findChild(library, "libraryGrid")
            const libraryCard = cardOf(libraryGrid, "quill")
            compare(findChild(libraryCard, "libraryVersion").text, "Version 1.0.0")
            compare(findChild(findChild(libraryCard, "libraryStatus"), "statusLabel").text, "Up to date")
        }
    }
}
