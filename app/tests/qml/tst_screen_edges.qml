// Where things sit on the list screens and the app page, measured: the Find command brings
// the search field it focuses into view, a short row of cards starts under the header of
// its section, the search field stays put as the subtitle goes and comes back, and a
// section header's buttons sit on the title's line; and a wash backdrop ends in the canvas.
import QtQuick
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 1300
    height: 700

    ModelFixture {
        id: fixture
    }
    WindowShell {
        id: windowShell
        model: fixture.model
    }
    ImageServer {
        id: images
    }

    function app(id, name, more) {
        return Object.assign({ id: id, name: name, tagline: name + " does things", category: "productivity",
                               accent: "#3a6ee8", listed: true, latestVersion: "1.0", installable: true,
                               available: { version: "1.0" } }, more || {})
    }
    function comingSoon(id, name) {
        return app(id, name, { latestVersion: undefined, available: undefined })
    }
    function installed(id, name) {
        return app(id, name, { installed: { version: "1.0", source: "pello", managed: true } })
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
    Component {
        id: libraryComponent
        LibraryView {
            width: root.width
            height: root.height
            model: fixture.model
            shell: windowShell
        }
    }
    Component {
        id: washComponent
        Aurora {
            width: 1000
            height: 360
            style: "wash"
        }
    }
    Component {
        id: appPageComponent
        AppPageView {
            width: root.width
            height: root.height
            model: fixture.model
            shell: windowShell
        }
    }

    TestCase {
        name: "ScreenEdges"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            // Cards go to their places at once.
            Appearance.reduceMotion = true
            fixture.model.searchText = ""
            fixture.model.discoverCategory = ""
            fixture.model.path = []
        }
        function cleanup() {
            Appearance.reduceMotion = false
            fixture.model.searchText = ""
            fixture.model.discoverCategory = ""
        }

        // No item under `item` waits to be laid out.
        function laidOut(item) {
            if (isPolishScheduled(item))
                return false
            for (let i = 0; i < item.children.length; ++i)
                if (!laidOut(item.children[i]))
                    return false
            return true
        }
        function settle(item) {
            tryVerify(() => laidOut(item))
            waitForRendering(item)
        }
        function make(component, apps) {
            fixture.load(JSON.stringify({ apps: apps }))
            const view = createTemporaryObject(component, root)
            verify(view)
            settle(view)
            return view
        }

        // The Find command on a page scrolled down focuses the field and shows it whole.
        function test_findShowsTheField_data() {
            return [
                { tag: "scrolled to the end", scroll: (view, field) => view.flickable.contentHeight - view.flickable.height },
                { tag: "the field half hidden", scroll: (view, field) =>
                      field.mapToItem(view.flickable.contentItem, 0, 0).y + field.height / 2 },
                { tag: "at the top", scroll: (view, field) => 0, stays: true },
            ]
        }
        function test_findShowsTheField(data) {
            const apps = []
            for (let i = 0; i < 30; ++i)
                apps.push(app("a" + (10 + i), "App " + (10 + i), { category: i % 2 ? "writing" : "productivity" }))
            const view = make(discoverComponent, apps)
            const field = findChild(view, "discoverSearch")
            verify(view.flickable.contentHeight > 3 * view.height, view.flickable.contentHeight)
            view.flickable.contentY = data.scroll(view, field)
            const before = view.flickable.contentY
            fixture.model.requestSearch()
            verify(field.activeFocus)
            settle(view)
            const top = field.mapToItem(view, 0, 0).y
            verify(top >= 0, "the field starts " + (-top) + " px above the view")
            verify(top + field.height <= view.height, "the field ends below the view")
            if (data.stays)
                compare(view.flickable.contentY, before)
        }

        // The first card of a grid of fewer cards than columns starts where the header above
        // it starts.
        function test_aShortRowStartsUnderItsHeader_data() {
            const rows = []
            const grids = [
                { name: "Discover", grid: "discoverGrid", section: "appsSection",
                  apps: [app("a", "Alpha"), app("b", "Alpine")] },
                { name: "a category", grid: "discoverGrid", section: "appsSection", category: "writing",
                  apps: [app("a", "Alpha", { category: "writing" }), app("b", "Alpine", { category: "writing" }),
                         app("z", "Zulu")] },
                { name: "search results", grid: "resultsGrid", search: "alp",
                  apps: [app("a", "Alpha"), app("b", "Alpine"), app("z", "Zulu")] },
                { name: "Coming Soon", grid: "comingSoonGrid", section: "comingSoonSection",
                  apps: [comingSoon("a", "Alpha"), comingSoon("b", "Alpine")] },
                { name: "Library", grid: "libraryGrid", library: true,
                  apps: [installed("a", "Alpha"), installed("b", "Alpine")] },
            ]
            for (const grid of grids)
                for (const cards of [1, 2]) {
                    // The second app only for two cards; the others stay.
                    const apps = grid.apps.filter((a, i) => i !== 1 || cards === 2)
                    rows.push(Object.assign({}, grid, { tag: grid.name + ", " + cards + " card" + (cards > 1 ? "s" : ""),
                                                        apps: apps, cards: cards }))
                }
            return rows
        }
        function test_aShortRowStartsUnderItsHeader(data) {
            fixture.model.discoverCategory = data.category ?? ""
            fixture.model.searchText = data.search ?? ""
            const view = make(data.library ? libraryComponent : discoverComponent, data.apps)
            const grid = findChild(view, data.grid)
            verify(grid && grid.visible, data.grid)
            compare(grid.count, data.cards)
            verify(grid.columns.count > 1)
            // The section's own header, or the screen's for a grid without one.
            const header = data.section ? findChild(findChild(view, data.section), "sectionTitle").parent.parent
                                        : findChild(view, "screenHeader")
            const card = grid.itemAt(0)
            verify(card)
            compare(card.mapToItem(root, 0, 0).x, header.mapToItem(root, 0, 0).x)
        }

        // Typing starts a search, which takes the subtitle away; the field stays where it is.
        function test_theFieldStaysPut_data() {
            return [
                { tag: "typing starts", before: "", key: Qt.Key_A, after: "a" },
                { tag: "the last letter erased", before: "a", key: Qt.Key_Backspace, after: "" },
            ]
        }
        function test_theFieldStaysPut(data) {
            const view = make(discoverComponent, [app("a", "Alpha"), app("b", "Bravo", { category: "writing" })])
            const field = findChild(view, "discoverSearch")
            fixture.model.searchText = data.before
            field.forceActiveFocus()
            field.cursorPosition = field.length
            settle(view)
            const y = field.mapToItem(view, 0, 0).y
            keyClick(data.key)
            compare(fixture.model.searchText, data.after)
            settle(view)
            compare(field.mapToItem(view, 0, 0).y, y)
        }

        // A wash is the canvas along its bottom edge, whatever its colours, so that it melts
        // into the page under it.
        function test_aWashEndsInTheCanvas_data() {
            return [{ tag: "blue", accent: "#3a6ee8" }, { tag: "orange", accent: "#e8553a" },
                    { tag: "near black", accent: "#222222" }, { tag: "not a colour", accent: "#zzz" }]
        }
        function test_aWashEndsInTheCanvas(data) {
            const wash = createTemporaryObject(washComponent, root, { accent: data.accent })
            waitForRendering(wash)
            const image = grabImage(wash)
            const canvas = Theme.canvas
            const y = wash.height - 1
            for (let x = 0; x < wash.width; x += 37) {
                const pixel = image.pixel(x, y)
                const off = Math.max(Math.abs(pixel.r - canvas.r), Math.abs(pixel.g - canvas.g),
                                     Math.abs(pixel.b - canvas.b))
                verify(off <= 3 / 255, "at x " + x + ": " + pixel + " against the canvas " + canvas)
            }
        }

        // A section header's trailing buttons are centred on the title's line; a trailing
        // text keeps to the title's baseline.
        function test_trailingOnTheTitlesLine_data() {
            return [
                { tag: "the gallery's arrows", section: "gallery", trailing: "galleryPrevious", centred: true },
                { tag: "what's new's date", section: "whatsNew", trailing: "whatsNewWhen", centred: false },
            ]
        }
        function test_trailingOnTheTitlesLine(data) {
            const shots = []
            for (let i = 0; i < 3; ++i) {
                images.addImage("/s" + i + ".png", "#3a6ee8", 64, 40)
                shots.push({ url: images.url("/s" + i + ".png").toString(), width: 1280, height: 800 })
            }
            fixture.load(JSON.stringify({ apps: [app("foo", "Foo", {
                screenshots: shots, available: { version: "1.5.0", releasedAt: 1797422400, notes: "a" } })] }))
            const page = createTemporaryObject(appPageComponent, root, { appId: "foo" })
            verify(page)
            settle(page)
            const section = findChild(page, data.section)
            const title = findChild(section, "sectionTitle")
            const trailing = findChild(section, data.trailing)
            verify(title && trailing && trailing.visible)
            if (data.centred) {
                const titleCentre = title.mapToItem(root, 0, title.height / 2).y
                const centre = trailing.mapToItem(root, 0, trailing.height / 2).y
                verify(Math.abs(centre - titleCentre) <= 0.5,
                       "the buttons' centre is " + (centre - titleCentre) + " px below the title's")
            } else {
                compare(trailing.mapToItem(root, 0, trailing.baselineOffset).y,
                        title.mapToItem(root, 0, title.baselineOffset).y)
            }
        }
    }
}
