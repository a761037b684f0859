// Details of the screens measured where they show: where the Account screen's card starts,
// the order of the sign-out buttons, numbers in the text face with digits of one width, a
// website that opens only when it shows as a link, folded release notes that end in an
// ellipsis, an Apps tab as tall as its list, menu labels that start at one x, and the Back
// link over a scrolled app page.
import QtQuick
import QtQuick.Controls
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 820
    height: 600

    ModelFixture {
        id: fixture
    }
    WindowShell {
        id: windowShell
        model: fixture.model
    }

    Component {
        id: settingsFixtureComponent
        SettingsFixture {}
    }
    Component {
        id: accountComponent
        AccountScreen {
            width: root.width
            height: root.height
        }
    }
    Component {
        id: updatesComponent
        UpdatesView {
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
        id: pageComponent
        AppPageView {
            width: root.width
            height: root.height
            model: fixture.model
            shell: windowShell
        }
    }
    Component {
        id: settingsComponent
        SettingsView {
            width: 540
            height: implicitHeight
        }
    }
    Component {
        id: menuComponent
        PelloMenu {
            PelloMenuItem { objectName: "plainItem"; text: "Open" }
            PelloMenuItem { objectName: "switchOff"; text: "Automatic Updates"; checkable: true }
            PelloMenuItem { objectName: "switchOn"; text: "Beta Versions"; checkable: true; checked: true }
        }
    }
    Component {
        id: metricsComponent
        TextMetrics {}
    }

    function app(id, extra) {
        return Object.assign({ id: id, name: id.toUpperCase(), tagline: "Does things.", category: "utilities",
                               accent: "#3a6ee8", listed: true, installable: true, latestVersion: "2.0" },
                             extra)
    }
    function installed(id, extra) {
        return app(id, Object.assign({ installed: { version: "1.0.10", path: "/apps/" + id, source: "pello",
                                                    managed: true } }, extra))
    }

    TestCase {
        name: "ScreenDetails"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            Appearance.reduceMotion = true
            fixture.load(JSON.stringify({ apps: [] }))
            fixture.model.path = []
        }
        function cleanup() {
            Appearance.reduceMotion = false
        }

        function find(item, name) {
            if (!item)
                return null
            if (item.objectName === name)
                return item
            const inside = item.data || []
            let holdsContent = false
            for (let i = 0; i < inside.length; ++i) {
                holdsContent = holdsContent || inside[i] === item.contentItem
                const found = find(inside[i], name)
                if (found)
                    return found
            }
            if (item.contentItem && !holdsContent)
                return find(item.contentItem, name)
            return null
        }

        function account(snapshot) {
            const settings = createTemporaryObject(settingsFixtureComponent, root)
            settings.load(JSON.stringify(snapshot))
            const screen = createTemporaryObject(accountComponent, root, { model: settings.model })
            waitForRendering(screen)
            return screen
        }

        // The first card of the Updates screen, in the screen's coordinates.
        function updatesCardTop() {
            fixture.load(JSON.stringify({ apps: [installed("a", { available: { version: "2.0", size: 1000 } })] }))
            const view = createTemporaryObject(updatesComponent, root)
            waitForRendering(view)
            const hero = find(view, "heroLoader")
            verify(hero && hero.visible)
            return hero.mapToItem(view, 0, 0).y
        }

        function test_theAccountCardStartsWhereTheUpdatesCardStarts_data() {
            return [
                { tag: "signed in", snapshot: { account: { id: "u1", name: "Demo User", email: "demo@example.org" } },
                  card: "accountProfile" },
                { tag: "signed out", snapshot: {}, card: "accountSignedOutState" },
                // Nothing installed: no count under the title, the card where it always is.
                { tag: "empty library", library: true, card: "libraryEmpty" },
            ]
        }
        function test_theAccountCardStartsWhereTheUpdatesCardStarts(data) {
            const expected = updatesCardTop()
            let screen = null
            if (data.library) {
                fixture.load(JSON.stringify({ apps: [app("a")] }))
                screen = createTemporaryObject(libraryComponent, root)
                waitForRendering(screen)
            } else {
                screen = account(data.snapshot)
            }
            const card = find(screen, data.card)
            verify(card && card.visible, data.card)
            compare(card.mapToItem(screen, 0, 0).y, expected)
        }

        function test_signOutPutsCancelFirst() {
            const screen = account({ account: { id: "u1", name: "Demo User", email: "demo@example.org" } })
            const dialog = find(screen, "signOutDialog")
            mouseClick(find(screen, "accountSignOut"))
            tryCompare(dialog, "opened", true)
            const cancel = find(dialog.footer, "signOutCancel")
            const confirm = find(dialog.footer, "signOutConfirm")
            const cancelX = cancel.mapToItem(dialog.contentItem, 0, 0).x
            const confirmX = confirm.mapToItem(dialog.contentItem, 0, 0).x
            verify(cancelX + cancel.width <= confirmX,
                   "Cancel at " + cancelX + ", Sign Out at " + confirmX)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog, "visible", false)
        }

        // Digits all of one width, and every other character exactly as the text face draws it.
        function checkFigures(item) {
            verify(item, "a text with numbers")
            const metrics = createTemporaryObject(metricsComponent, root, { font: item.font })
            const face = createTemporaryObject(metricsComponent, root, {
                font: Qt.font({ family: Typography.family, pixelSize: item.font.pixelSize,
                                weight: item.font.weight }) })
            const width = (m, text) => { m.text = text; return m.advanceWidth }
            const one = width(metrics, "1111111111")
            for (const digit of "023456789")
                compare(width(metrics, digit.repeat(10)), one, item.objectName + ": " + digit)
            for (const word of ["Version", "MB of", "minutes left"])
                compare(width(metrics, word), width(face, word), item.objectName + ": " + word)
        }

        function test_numbersUseTheTextFaceWithDigitsOfOneWidth_data() {
            return [
                { tag: "facts strip", item: "factValue" },
                { tag: "hero status", item: "heroState" },
                { tag: "library card", item: "libraryVersion" },
            ]
        }
        function test_numbersUseTheTextFaceWithDigitsOfOneWidth(data) {
            fixture.load(JSON.stringify({ apps: [installed("foo")] }))
            const view = data.item === "libraryVersion"
                ? createTemporaryObject(libraryComponent, root)
                : createTemporaryObject(pageComponent, root, { appId: "foo" })
            waitForRendering(view)
            checkFigures(find(view, data.item))
        }

        // The website row is a link exactly when opening it opens something.
        function test_aWebsiteIsALinkOnlyWhenItOpens_data() {
            return [
                { tag: "https", website: "https://example.org/x", link: "example.org", opened: ["https://example.org/x"] },
                { tag: "http", website: "http://example.org", link: "example.org", opened: ["http://example.org"] },
                { tag: "a file", website: "file:///etc/passwd", text: "file:///etc/passwd" },
                { tag: "a script", website: "javascript:alert(1)", text: "javascript:alert(1)" },
                { tag: "no scheme", website: "example.com", text: "example.com" },
                { tag: "a custom handler", website: "zembrot-pello:/oauth", text: "zembrot-pello:/oauth" },
            ]
        }
        function test_aWebsiteIsALinkOnlyWhenItOpens(data) {
            fixture.load(JSON.stringify({ apps: [app("foo", { website: data.website })] }))
            const page = createTemporaryObject(pageComponent, root, { appId: "foo" })
            waitForRendering(page)
            const scroll = find(page, "appPageScroll")
            scroll.contentY = Math.max(0, scroll.contentHeight - scroll.height)
            const link = find(page, "websiteLink")
            compare(link.visible, data.link !== undefined)
            if (data.link === undefined) {
                const texts = []
                const visit = item => {
                    for (let i = 0; i < item.children.length; ++i) {
                        const child = item.children[i]
                        if (child.objectName === "informationText" && child.visible)
                            texts.push(child.text)
                        visit(child)
                    }
                }
                visit(find(page, "appPageSections"))
                verify(texts.indexOf(data.text) >= 0, JSON.stringify(texts))
                return
            }
            compare(link.text, data.link)
            const before = fixture.openedUrls().length
            mouseClick(link, link.width / 2, link.height / 2)
            compare(fixture.openedUrls().slice(before), data.opened)
        }

        function test_foldedNotesEndInAnEllipsis() {
            const notes = "Faster sync of large folders, fewer conflicts on shared files and a clearer message " +
                          "when a file can't be opened. Many small fixes to the way dates show in lists."
            fixture.load(JSON.stringify({ apps: [installed("a", { available: { version: "2.0", size: 1000, notes: notes } })] }))
            const view = createTemporaryObject(updatesComponent, root)
            // Narrow enough that the notes take more than two lines.
            view.width = 420
            waitForRendering(view)
            const row = find(view, "availableRow-a")
            const fold = find(row, "notesFold")
            const full = find(row, "notesText")
            tryVerify(() => full.lineCount > 2)
            // What shows while folded: two lines, the second cut with an ellipsis.
            const folded = find(row, "notesFolded")
            verify(folded && folded.visible, "a folded text shows")
            verify(folded.truncated)
            compare(folded.lineCount, 2)
            compare(folded.elide, Text.ElideRight)
            verify(folded.y + folded.height <= fold.height + 0.5)
            row.expanded = true
            tryCompare(fold, "height", full.implicitHeight)
            verify(full.visible)
            verify(!folded.visible)
        }

        function test_theAppsTabIsAsTallAsItsList_data() {
            const overriding = n => {
                const apps = []
                for (let i = 0; i < n; ++i)
                    apps.push({ id: "app" + i, name: "App " + i, automaticUpdates: true,
                                installed: { version: "1", source: "pello" } })
                return apps
            }
            return [
                { tag: "no apps", apps: [] },
                { tag: "one app", apps: overriding(1) },
                { tag: "two apps", apps: overriding(2) },
                { tag: "many apps", apps: overriding(12), height: 520 },
            ]
        }
        function test_theAppsTabIsAsTallAsItsList(data) {
            const settings = createTemporaryObject(settingsFixtureComponent, root)
            settings.load(JSON.stringify({ apps: data.apps, settings: { automaticUpdates: true } }))
            settings.model.settingsTab = 2
            const view = createTemporaryObject(settingsComponent, root, { model: settings.model })
            waitForRendering(view)
            const page = find(view, "appsSettings")
            const content = page.flickable.contentHeight
            if (data.height !== undefined) {
                compare(page.implicitHeight, data.height)
            } else {
                // No empty band under the list, and nothing of it scrolled out of sight.
                verify(content > 0)
                compare(page.implicitHeight, content)
                verify(content <= 520, "the list fits: " + content)
            }
            compare(page.height, page.implicitHeight)
        }

        function test_menuLabelsStartAtOneX() {
            const menu = createTemporaryObject(menuComponent, root)
            menu.popup(root, 10, 10)
            tryCompare(menu, "opened", true)
            const labelX = index => {
                const label = find(menu.itemAt(index), "menuItemLabel")
                verify(label, "item " + index)
                return label.mapToItem(menu.contentItem, 0, 0).x
            }
            const plain = labelX(0)
            compare(labelX(1), plain, "a switch that is off")
            compare(labelX(2), plain, "a switch that is on")
            menu.close()
        }

        // The part of an item that shows: its rectangle cut by every clipping item above it.
        function shownRect(item, top) {
            let rect = item.mapToItem(top, 0, 0, item.width, item.height)
            for (let up = item.parent; up && up !== top; up = up.parent) {
                if (!up.clip)
                    continue
                const clip = up.mapToItem(top, 0, 0, up.width, up.height)
                const x = Math.max(rect.x, clip.x), y = Math.max(rect.y, clip.y)
                const right = Math.min(rect.x + rect.width, clip.x + clip.width)
                const bottom = Math.min(rect.y + rect.height, clip.y + clip.height)
                rect = Qt.rect(x, y, Math.max(0, right - x), Math.max(0, bottom - y))
            }
            return rect
        }

        function test_theBackLinkIsNeverOverTheAppIcon() {
            fixture.load(JSON.stringify({ apps: [installed("foo")] }))
            const page = createTemporaryObject(pageComponent, root, { appId: "foo", width: 700, height: 540 })
            waitForRendering(page)
            const scroll = find(page, "appPageScroll")
            const back = find(page, "appPageBack")
            const icon = find(page, "heroIcon")
            verify(icon)
            const backRect = back.mapToItem(page, 0, 0, back.width, back.height)
            for (const y of [0, 20, 40, 60, 100, 160, 220, 260, 400]) {
                scroll.contentY = Math.min(y, scroll.contentHeight - scroll.height)
                const shown = shownRect(icon, page)
                const overlaps = shown.width > 0 && shown.height > 0
                                 && shown.x < backRect.x + backRect.width && backRect.x < shown.x + shown.width
                                 && shown.y < backRect.y + backRect.height && backRect.y < shown.y + shown.height
                verify(!overlaps, "scrolled " + scroll.contentY + ": the icon shows at " + JSON.stringify(shown)
                                  + " under Back at " + JSON.stringify(backRect))
            }
        }
    }
}
