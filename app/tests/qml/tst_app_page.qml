// An app's page over a real central model and the fake engine: the error callout and what
// its button sets off, the unknown and the removed app, the compact bar, a progress event
// reaching both action buttons, and outside text shown as it was written.
import QtQuick
import QtQuick.Controls
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 900
    height: 420

    ModelFixture {
        id: fixture
    }
    WindowShell {
        id: windowShell
        model: fixture.model
    }
    ImageServer {
        id: server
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
    // Text in its default format, which takes markup: it shows that the image request the
    // page must never make would be made and seen.
    Component {
        id: markupComponent
        Text { width: 300 }
    }

    function foo(extra) {
        return Object.assign({ id: "foo", name: "Foo", tagline: "Does foo things.", category: "utilities",
                               accent: "#3a6ee8", listed: true, installable: true, latestVersion: "2.0" },
                             extra)
    }

    TestCase {
        name: "AppPage"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            Appearance.reduceMotion = false
            fixture.load(JSON.stringify({ apps: [] }))
            fixture.model.path = []
        }

        function showPage(app, id, height) {
            fixture.load(JSON.stringify({ apps: app ? [app] : [] }))
            const page = createTemporaryObject(pageComponent, root, { appId: id ?? "foo" })
            verify(page)
            if (height)
                page.height = height
            return page
        }

        function click(item) {
            mouseClick(item, item.width / 2, item.height / 2)
        }

        function test_callout_data() {
            const installed = { installed: { version: "1.0", path: "/apps/Foo", source: "pello", managed: true } }
            return [
                { tag: "offline, installed", app: Object.assign({ lastError: { code: "offline", message: "no route" } }, installed),
                  message: "Couldn't reach Zembrot. Foo will update when you're back online.", button: "Try Again",
                  command: "update foo" },
                { tag: "verification, not installed", app: { available: { version: "2.0" },
                                                             lastError: { code: "verification", message: "bad signature" } },
                  button: "Try Again Later", command: "install foo" },
                { tag: "install, rolled back", app: Object.assign({ lastError: { code: "install", message: "disk", rolledBack: true } }, installed),
                  message: "Foo couldn't be updated, so the previous version is back. Nothing was lost.",
                  button: "Report a Problem", opened: ["mailto:help@x.example?subject=Foo"] },
                { tag: "unavailable, https website", app: { website: "https://example.org", lastError: { code: "unavailable", message: "arm64 only" } },
                  button: "Get from Website", opened: ["https://example.org"] },
                { tag: "unavailable, file website", app: { website: "file:///etc/passwd", lastError: { code: "unavailable", message: "arm64 only" } },
                  button: "Get from Website", opened: [] },
                { tag: "not signed in", app: { lastError: { code: "not_signed_in", message: "401" } },
                  button: "Sign In", signIns: 1 },
                { tag: "storage", app: { lastError: { code: "storage", message: "disk full" } }, button: "" },
                { tag: "busy", app: { lastError: { code: "busy", message: "busy" } }, shown: false },
                { tag: "cancelled", app: { lastError: { code: "cancelled", message: "cancelled" } }, shown: false },
            ]
        }

        function test_callout(data) {
            const page = showPage(foo(data.app))
            const callout = findChild(page, "appPageCallout")
            compare(callout.visible, data.shown ?? true)
            if (data.shown === false)
                return
            if (data.message)
                compare(findChild(callout, "calloutMessage").text, data.message)
            // The engine's own words are there to copy.
            compare(callout.details, data.app.lastError.message)
            verify(findChild(callout, "calloutCopyDetails").visible)
            const button = findChild(callout, "calloutAction")
            compare(button.visible, data.button !== "")
            if (data.button === "")
                return
            compare(button.text, data.button)

            const before = fixture.commands().length
            const openedBefore = fixture.openedUrls().length
            const signInsBefore = fixture.signInsStarted()
            click(button)
            const commands = fixture.commands().slice(before)
            if (data.command) {
                compare(commands, [data.command])
                // The user's own operation is marked before the engine hears of it.
                verify(fixture.userInitiatedAt(data.command).indexOf("foo") >= 0)
            }
            if (data.opened !== undefined) {
                compare(fixture.openedUrls().slice(openedBefore), data.opened)
                compare(commands, [])
            }
            if (data.signIns !== undefined)
                compare(fixture.signInsStarted() - signInsBefore, data.signIns)
        }

        function test_unknownApp() {
            fixture.model.path = ["nope"]
            const page = showPage(foo({}), "nope")
            compare(page.known, false)
            verify(!findChild(page, "appPageScroll").visible)
            const unknown = findChild(page, "unknownApp")
            verify(unknown.visible)
            compare(findChild(unknown, "unavailableTitle").text, "This app isn't available any more.")
            compare(findChild(unknown, "unavailableSymbol").symbol.text, "help_outline")
            // The bar keeps only Back.
            verify(findChild(page, "appPageBack").visible)
            verify(!findChild(page, "barAction").visible)
            verify(!findChild(page, "barTitle").visible)

            const back = findChild(unknown, "unknownAppBack")
            compare(back.text, "Back")
            click(back)
            compare(fixture.model.path, [])
        }

        function test_removedAppTurnsThePageUnknown() {
            const page = showPage(foo({}))
            verify(page.known)
            verify(findChild(page, "appPageScroll").visible)
            fixture.load(JSON.stringify({ apps: [] }))
            compare(page.known, false)
            verify(!findChild(page, "appPageScroll").visible)
            verify(findChild(page, "unknownApp").visible)
            verify(!findChild(page, "barAction").visible)
        }

        function test_compactBar() {
            // A tagline of many lines makes the page long enough to scroll past the hero.
            const page = showPage(foo({ available: { version: "2.0" },
                                        tagline: Array(40).fill("Does foo things.").join(" ") }),
                                  "foo", 300)
            const scroll = findChild(page, "appPageScroll")
            const action = findChild(page, "barAction")
            // Once laid out, the page reaches well past the threshold.
            tryVerify(() => scroll.contentHeight > scroll.height + 260)
            compare(action.opacity, 0)

            const cases = [
                { y: 230, compact: false },
                { y: 230.5, compact: true },
                { y: 0, compact: false },
            ]
            for (const c of cases) {
                scroll.contentY = c.y
                compare(page.compact, c.compact, "at " + c.y)
                tryCompare(action, "opacity", c.compact ? 1 : 0)
                compare(action.enabled, c.compact)
                compare(action.Accessible.ignored, !c.compact)
                compare(findChild(page, "barTitle").Accessible.ignored, !c.compact)
                compare(findChild(page, "barCanvas").visible, c.compact)
            }

            // Hidden, its place takes no click.
            const before = fixture.commands().length
            const place = action.mapToItem(page, action.width / 2, action.height / 2)
            mouseClick(page, place.x, place.y)
            compare(fixture.commands().length, before)

            scroll.contentY = 300
            tryCompare(action, "opacity", 1)
            click(action)
            compare(fixture.commands().slice(before), ["install foo"])
        }

        // The compact bar's Back and action keep to the page's content column: the chevron
        // over the hero's leading edge, the action ending where the hero's row ends.
        function test_theBarKeepsToTheContentColumn_data() {
            return [{ tag: "narrow", width: 700 }, { tag: "wide", width: 1400 }]
        }
        function test_theBarKeepsToTheContentColumn(data) {
            const page = showPage(foo({ available: { version: "2.0" },
                                        tagline: Array(40).fill("Does foo things.").join(" ") }), "foo", 300)
            page.width = data.width
            const scroll = findChild(page, "appPageScroll")
            tryVerify(() => scroll.contentHeight > scroll.height + 260)
            const icon = findChild(page.hero, "heroIcon")
            const leading = icon.mapToItem(page, 0, 0).x
            const trailing = leading + page.hero.contentWidth
            scroll.contentY = 300
            const action = findChild(page.bar, "barAction")
            tryCompare(action, "opacity", 1)
            const back = findChild(page.bar, "appPageBack")
            compare(back.contentItem.mapToItem(page, 0, 0).x, leading)
            compare(action.mapToItem(page, action.width, 0).x, trailing)
        }

        function test_aProgressEventMovesBothButtonsAndTheBar() {
            const page = showPage(foo({ installed: { version: "1.0", path: "/apps/Foo", source: "pello", managed: true },
                                        available: { version: "2.0", size: 100 },
                                        activity: { kind: "downloading", received: 10, total: 100 } }))
            const heroAction = findChild(page.hero, "heroAction")
            const barAction = findChild(page.bar, "barAction")
            const bar = findChild(page.hero, "heroProgress")
            verify(bar.visible)
            fuzzyCompare(bar.value, 0.1, 1e-9)

            fixture.progress("foo", 40, 100)
            compare(findChild(page.hero, "heroAction"), heroAction)
            compare(findChild(page.bar, "barAction"), barAction)
            fuzzyCompare(bar.value, 0.4, 1e-9)
            for (const button of [heroAction, barAction]) {
                const ring = findChild(button, "progressRing")
                verify(ring.hasFraction)
                fuzzyCompare(ring.fraction, 0.4, 1e-9)
            }
            // The hero's ring starts where the name above it starts.
            const heroRing = findChild(heroAction, "progressRing")
            tryCompare(heroRing.parent, "opacity", 1)
            compare(heroRing.mapToItem(page, 0, 0).x, findChild(page.hero, "heroTitle").mapToItem(page, 0, 0).x)
            compare(findChild(page.hero, "heroState").text, "Downloading… 40 bytes of 100 bytes")

            // Verifying: no bar, the state's words alone.
            fixture.load(JSON.stringify({ apps: [foo({ installed: { version: "1.0", source: "pello", managed: true },
                                                      available: { version: "2.0" }, activity: "verifying" })] }))
            verify(!bar.visible)
            compare(findChild(page.hero, "heroState").text, "Installing…")
            compare(findChild(page.hero, "heroAction"), heroAction)
        }

        // The hero's action and its "•••" sit together whatever the action shows: the
        // capsule, or the ring of a download.
        function test_theHerosControlsSitTogether() {
            const installed = { version: "1.0", path: "/apps/Foo", source: "pello", managed: true }
            const page = showPage(foo({ installed: installed, available: { version: "2.0", size: 100 } }))
            const action = findChild(page.hero, "heroAction")
            const more = findChild(page.hero, "heroMore")
            const gap = shown => more.mapToItem(page, 0, 0).x - shown.mapToItem(page, shown.width, 0).x
            const capsule = findChild(action, "actionCapsule")
            tryCompare(capsule.parent, "opacity", 1)
            compare(gap(capsule), 12)

            fixture.load(JSON.stringify({ apps: [foo({ installed: installed, available: { version: "2.0", size: 100 },
                                                      activity: { kind: "downloading", received: 10, total: 100 } })] }))
            const ring = findChild(action, "progressRing")
            tryCompare(ring.parent, "opacity", 1)
            tryVerify(() => gap(ring) === 12, 5000, "the ring is " + gap(ring) + " from the •••")
        }

        // The hero's "•••" shows what the model gives for the app, whatever its state.
        function test_theHerosMoreMenu_data() {
            const installed = { installed: { version: "1.0", path: "/apps/Foo", source: "pello", managed: true,
                                             previousVersion: "0.9" } }
            return [
                { tag: "not installed, https website", app: { website: "https://foo.example" },
                  titles: ["Open Website"] },
                { tag: "not installed, ftp website", app: { website: "ftp://foo.example/pub" },
                  titles: ["Open Website"] },
                { tag: "not installed, no website", app: {}, titles: ["Open Website"] },
                { tag: "installed", app: installed,
                  titles: ["Open", "Open Website", "Show in Files", "Roll Back to 0.9", "Automatic Updates",
                           "Beta Versions"] },
            ]
        }
        function test_theHerosMoreMenu(data) {
            const page = showPage(foo(data.app))
            waitForRendering(page)
            const more = findChild(page.hero, "heroMore")
            const menu = findChild(more, "appMenu")
            // Twice: the menu is made again each time it opens.
            for (let round = 0; round < 2; ++round) {
                click(more)
                tryCompare(menu, "opened", true)
                // Whatever else the page's scripts do meanwhile: a collection of the
                // script heap may come at any time and must leave the menu's items alone.
                gc()
                wait(0)
                verify(menu.opened)
                const titles = []
                let itemsHeight = 0
                for (let i = 0; i < menu.count; ++i) {
                    itemsHeight += menu.itemAt(i).height
                    if (!(menu.itemAt(i) instanceof MenuSeparator))
                        titles.push(menu.itemAt(i).text)
                }
                compare(titles, data.titles, "round " + round)
                compare(titles, fixture.model.appMenu("foo").map(item => item.title))
                // Open at the size of its items, not as an empty frame.
                verify(itemsHeight > 0)
                compare(menu.height, itemsHeight + menu.topPadding + menu.bottomPadding)
                menu.close()
                tryCompare(menu, "visible", false)
            }
        }

        function test_outsideTextShowsLiterally() {
            const tagline = '<img src="' + server.url("/page.png") + '">'
            const page = showPage(foo({ name: "<b>Foo</b>", tagline: tagline,
                                        lastError: { code: "install", message: "<i>disk</i>" } }))
            const texts = [findChild(page.hero, "heroTitle"), findChild(page.hero, "heroTagline"),
                           findChild(page.hero, "heroState")]
            for (const text of texts)
                compare(text.textFormat, Text.PlainText, text.objectName)
            compare(texts[0].text, "<b>Foo</b>")
            compare(texts[1].text, tagline)
            compare(findChild(page, "calloutMessage").text, "<b>Foo</b> couldn't be installed.")

            // The same markup in a text that reads it does load the image; by then the
            // page would have asked too.
            createTemporaryObject(markupComponent, root, { text: '<img src="' + server.url("/control.png") + '">' })
            tryVerify(() => server.count("/control.png") === 1)
            compare(server.count("/page.png"), 0)
        }
    }
}
