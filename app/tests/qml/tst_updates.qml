// The Updates screen over a real central model and the fake engine: Check Now and Ctrl+R,
// Update All and Download Now, a row's action and tap, the notes' fold, a progress event
// reaching only its own row, the empty state's way to Discover, a recent update whose app
// left, outside text shown as written, and the badge drawn at once with reduced motion.
import QtQuick
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 960
    height: 900

    ModelFixture {
        id: fixture
    }
    WindowShell {
        id: windowShell
        model: fixture.model
    }
    // The window's keys, as every window of the application has them.
    CommandShortcuts {
        model: fixture.model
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
        id: viewComponent
        UpdatesView {
            width: root.width
            height: root.height
            model: fixture.model
            shell: windowShell
        }
    }

    function app(id, extra) {
        return Object.assign({ id: id, name: id.toUpperCase(), accent: "#3a6ee8", listed: true,
                               installable: true,
                               installed: { version: "1.0", path: "/apps/" + id, source: "pello", managed: true } },
                             extra)
    }
    function available(id, extra) {
        return app(id, Object.assign({ available: { version: "1.1", size: 1000000 } }, extra))
    }
    function staged(id, running) {
        return app(id, { installed: { version: "1.0", path: "/apps/" + id, source: "pello", managed: true,
                                      stagedVersion: "1.1", running: running } })
    }

    function load(apps, updates) {
        fixture.load(JSON.stringify({ apps: apps, updates: updates ?? {} }))
    }

    TestCase {
        name: "Updates"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            Appearance.reduceMotion = false
            load([])
            fixture.model.path = []
            fixture.setNetwork(null)
            fixture.model.libraryFilter = PelloTypes.LibraryFilter.all
        }

        function showView() {
            const view = createTemporaryObject(viewComponent, root)
            verify(view)
            return view
        }

        function click(item) {
            mouseClick(item, item.width / 2, item.height / 2)
        }

        function count(command) {
            return fixture.commands().filter(c => c === command).length
        }

        function test_checkNowAndItsKey() {
            load([app("a")])
            const initiated = fixture.userInitiated()
            const view = showView()
            // Other cases may have asked before.
            const before = count("checkForUpdates")
            const button = findChild(view, "checkNowButton")
            compare(button.text, "Check Now")
            verify(button.enabled)
            verify(findChild(button, "checkNowSymbol"))

            click(button)
            compare(count("checkForUpdates"), before + 1)
            // The window's one binding of the key.
            keyClick(Qt.Key_R, Qt.ControlModifier)
            compare(count("checkForUpdates"), before + 2)
            // A check marks no app as the user's own.
            compare(fixture.userInitiated(), initiated)

            load([app("a")], { checking: true })
            compare(button.text, "Checking for updates…")
            verify(!button.enabled)
            verify(findChild(button, "checkNowSpinner"))
            click(button)
            compare(count("checkForUpdates"), before + 2)
            // The command asks again during a check; the engine allows it.
            keyClick(Qt.Key_R, Qt.ControlModifier)
            compare(count("checkForUpdates"), before + 3)
        }

        function test_updateAllAndDownloadNow() {
            load([available("a"), app("b")], { deferral: "battery" })
            const view = showView()
            const updateAll = findChild(view, "updateAll")
            const downloadNow = findChild(view, "downloadNow")
            verify(updateAll.visible)
            verify(downloadNow.visible)
            compare(findChild(view, "deferralText").text, "Updates will download when you're plugged in.")
            click(updateAll)
            compare(count("updateAll"), 1)
            click(updateAll)
            compare(count("updateAll"), 2)
            click(downloadNow)
            compare(count("updateAll"), 3)
            // The available app with a release is the user's own before the engine hears.
            compare(fixture.userInitiatedAt("updateAll"), ["a"])
        }

        function test_aRunningStagedRowRestartsAndATapOpensThePage() {
            load([staged("a", true), staged("b", false)])
            const view = showView()
            const row = findChild(view, "readyRow-a")
            verify(row)
            compare(findChild(row, "rowLabel").subtitle, "Version 1.1 is ready. It installs when you quit A.")
            const action = findChild(row, "actionCapsule")
            compare(action.text, "Restart to Update")
            click(action)
            // The call reaches the engine from the model's worker.
            tryVerify(() => fixture.commands().slice(-1)[0] === "restart a", 5000, "restart a")
            compare(fixture.model.path, [])

            fixture.model.path = ["other"]
            const label = findChild(row, "rowLabel")
            mouseClick(label, 20, label.height / 2)
            compare(fixture.model.path, ["a"])
        }

        function test_notesFoldToTwoLines() {
            const notes = "x".repeat(121)
            load([available("a", { available: { version: "1.1", size: 1000, notes: notes } }),
                  available("b", { available: { version: "1.1", size: 1000, notes: "y".repeat(120) } }),
                  available("c", { available: { version: "1.1", size: 1000, notes: "" } })])
            const view = showView()
            const rowA = findChild(view, "availableRow-a")
            const more = findChild(rowA, "notesMore")
            const fold = findChild(rowA, "notesFold")
            verify(more.visible)
            compare(more.text, "More")
            verify(!findChild(findChild(view, "availableRow-b"), "notesMore").visible)
            verify(!findChild(findChild(view, "availableRow-c"), "releaseNotes").visible)

            // Narrow enough that the notes take more than two lines.
            view.width = 420
            const text = findChild(rowA, "notesText")
            tryVerify(() => text.lineCount > 2)
            tryVerify(() => fold.height < text.implicitHeight)
            click(more)
            compare(more.text, "Less")
            tryCompare(fold, "height", text.implicitHeight)
            // More is no tap on the row.
            compare(fixture.model.path, [])
            click(more)
            compare(more.text, "More")
        }

        function test_progressReachesOnlyItsOwnRow() {
            load([available("a", { activity: { kind: "downloading", received: 0, total: 1000000 } }),
                  available("b", { activity: { kind: "downloading", received: 0, total: 1000000 } })])
            const view = showView()
            const rowA = findChild(view, "availableRow-a")
            const rowB = findChild(view, "availableRow-b")
            const subtitleB = findChild(rowB, "rowLabel").subtitle
            const list = fixture.model.lists.updatesAvailable
            changed.clear()
            changed.target = list

            fixture.progress("a", 500000, 1000000)
            compare(changed.count, 1)
            compare(changed.signalArguments[0][0].row, 0)
            compare(findChild(view, "availableRow-a"), rowA)
            compare(findChild(view, "availableRow-b"), rowB)
            verify(findChild(rowA, "rowLabel").subtitle.indexOf("500") >= 0)
            compare(findChild(rowB, "rowLabel").subtitle, subtitleB)

            // A finishing mark on A's button lives through a refresh from B's update.
            const buttonA = findChild(rowA, "rowAction")
            buttonA.finishing = true
            load([available("a", { activity: { kind: "downloading", received: 500000, total: 1000000 } }),
                  app("b", { installed: { version: "1.1", path: "/apps/b", source: "pello", managed: true } })])
            fixture.updated("b", "1.0", "1.1")
            compare(findChild(view, "availableRow-a"), rowA)
            compare(findChild(rowA, "rowAction"), buttonA)
            verify(buttonA.finishing)
            verify(!findChild(view, "availableRow-b"))
        }

        function test_theBadgeDrawsIn() {
            load([app("a")])
            const view = showView()
            const hero = findChild(view, "updatesHero")
            const arc = findChild(hero, "badgeArc")
            const check = findChild(hero, "badgeCheck")
            // Nothing is drawn yet on the first frame; then the ring goes round once.
            compare(arc.sweepAngle, 0)
            compare(check.opacity, 0)
            tryCompare(arc, "sweepAngle", 360)
            tryCompare(check, "opacity", 1)
            compare(findChild(hero, "watchingLine").text, "Looking after 1 app")
        }

        // The last update going through turns the hero to its up-to-date face, whose badge
        // was drawn when the hero first showed; the waiting face goes at once.
        function test_theHeroTurnsWhenNothingWaits() {
            load([available("a"), app("b")])
            const view = showView()
            const hero = findChild(view, "updatesHero")
            const waiting = findChild(hero, "waitingFace")
            const upToDate = findChild(hero, "upToDateFace")
            compare(findChild(hero, "waitingTitle").text, "1 update available")
            compare(findChild(hero, "waitingGlyph").name, "arrow.down")
            verify(waiting.visible)
            verify(!upToDate.visible)
            // The badge draws itself in behind the waiting face, once.
            tryCompare(findChild(hero, "badgeArc"), "sweepAngle", 360)

            load([app("a"), app("b")])
            verify(!waiting.visible)
            verify(upToDate.visible)
            tryCompare(upToDate, "opacity", 1)
            compare(findChild(hero, "badgeArc").sweepAngle, 360)
            compare(findChild(hero, "watchingLine").text, "Looking after 2 apps")
            verify(!findChild(view, "updateAll").visible)
        }

        // With nothing waiting, the hero and the Library say what the automatic updates
        // setting does, as the status line does; so do both screens with nothing installed.
        function test_theUpToDateWordsFollowTheAutomaticUpdatesSetting_data() {
            return [
                { tag: "on", automatic: true, status: "Automatic updates are on.",
                  detail: "Zembrot checks in the background and installs updates for you.",
                  emptyDetail: "Apps you get from Zembrot appear here, and stay up to date by themselves." },
                { tag: "off", automatic: false, status: "Automatic updates are off.",
                  detail: "Zembrot checks in the background and lists updates here for you to install.",
                  emptyDetail: "Apps you get from Zembrot appear here, with their updates listed for you to install." },
            ]
        }
        function test_theUpToDateWordsFollowTheAutomaticUpdatesSetting(data) {
            fixture.load(JSON.stringify({ apps: [app("a")], settings: { automaticUpdates: data.automatic } }))
            const view = showView()
            compare(findChild(view, "headerSubtitle").text, data.status)
            const hero = findChild(view, "updatesHero")
            tryCompare(findChild(hero, "upToDateFace"), "opacity", 1)
            compare(findChild(hero, "upToDateTitle").text, "Everything's up to date")
            const detail = findChild(hero, "upToDateDetail")
            verify(detail, "the hero's detail")
            compare(detail.text, data.detail)

            fixture.model.libraryFilter = PelloTypes.LibraryFilter.updates
            const library = createTemporaryObject(libraryComponent, root)
            const notice = findChild(library, "libraryNoUpdates")
            verify(notice.visible)
            compare(findChild(notice, "emptyTitle").text, "All your apps are up to date.")
            compare(findChild(notice, "emptyDetail").text, data.detail)

            const listed = app("a")
            delete listed.installed
            fixture.load(JSON.stringify({ apps: [listed], settings: { automaticUpdates: data.automatic } }))
            for (const [screen, name] of [[view, "updatesEmpty"], [library, "libraryEmpty"]]) {
                const empty = findChild(screen, name)
                verify(empty.visible, name)
                compare(findChild(empty, "emptyDetail").text, data.emptyDetail, name)
            }
        }

        // A check that failed says so, with Retry: in the hero while nothing is known to
        // wait, in a note under it while updates wait. Retry asks for a check.
        function test_aFailedCheckOffersRetry_data() {
            return [
                { tag: "nothing waits, network up", apps: [app("a")], network: true,
                  text: "Zembrot can't reach its server right now. It tries again on its own.",
                  retry: "heroRetry" },
                { tag: "nothing waits, network down", apps: [app("a")], network: false,
                  text: "You're offline. Zembrot checks again once you're back online.",
                  retry: "heroRetry" },
                { tag: "an update waits, network up", apps: [available("a")], network: true,
                  text: "Zembrot can't reach its server right now. It tries again on its own.",
                  retry: "failureRetry" },
            ]
        }
        function test_aFailedCheckOffersRetry(data) {
            // The catalog came two hours ago; the check that failed ended just now.
            const now = Math.floor(Date.now() / 1000)
            fixture.setNetwork(data.network)
            fixture.load(JSON.stringify({ apps: data.apps,
                                          catalog: { fetchedAt: now - 7200, offline: true,
                                                     error: { code: "offline", message: "refused" } },
                                          updates: { lastCheck: now - 6 } }))
            const view = showView()
            compare(findChild(view, "headerSubtitle").text, "Automatic updates are on. Last checked 2 hours ago.")
            const hero = findChild(view, "updatesHero")
            if (data.retry === "heroRetry") {
                tryCompare(findChild(hero, "upToDateFace"), "opacity", 1)
                compare(findChild(hero, "upToDateTitle").text, "Couldn't check for updates")
                compare(findChild(hero, "upToDateDetail").text, data.text)
                verify(findChild(hero, "failureBadge").visible)
                verify(!findChild(hero, "checkBadge").visible)
                verify(!findChild(view, "failureNote").visible)
            } else {
                verify(findChild(hero, "waitingFace").visible)
                verify(findChild(view, "failureNote").visible)
                compare(findChild(view, "failureText").text, data.text)
            }
            const retry = findChild(view, data.retry)
            verify(retry.visible)
            compare(retry.text, "Retry")
            const checks = count("checkForUpdates")
            click(retry)
            compare(count("checkForUpdates"), checks + 1)
            // The network coming back changes the words, not the failure.
            fixture.setNetwork(!data.network)
            const shown = data.retry === "heroRetry" ? findChild(hero, "upToDateDetail").text
                                                     : findChild(view, "failureText").text
            verify(shown !== data.text, shown)
        }

        // Every group's rows stand in one column: icons of one size at one edge, names
        // starting where the others' start.
        function test_everyGroupSharesOneColumn() {
            load([staged("a", false), available("b"), app("c")])
            fixture.updated("c", "1.0", "1.1")
            const view = showView()
            waitForRendering(view)
            const x = item => item.mapToItem(view, 0, 0).x
            const rows = ["readyRow-a", "availableRow-b", "recentRow-c@1.1"].map(name => findChild(view, name))
            const icons = [findChild(rows[0], "rowLabelIcon"), findChild(rows[1], "rowLabelIcon"),
                           findChild(rows[2], "recentIcon")]
            const names = [findChild(rows[0], "rowLabelName"), findChild(rows[1], "rowLabelName"),
                           findChild(rows[2], "recentName")]
            for (let i = 1; i < rows.length; ++i) {
                compare(icons[i].width, icons[0].width, rows[i].objectName)
                compare(x(icons[i]), x(icons[0]), rows[i].objectName)
                compare(x(names[i]), x(names[0]), rows[i].objectName)
            }
        }

        SignalSpy {
            id: changed
            signalName: "dataChanged"
        }

        function test_nothingInstalledLeadsToDiscover() {
            load([app("a", { installed: null }), app("b", { installed: null, listed: false })])
            const view = showView()
            verify(findChild(view, "updatesEmpty").visible)
            verify(!findChild(view, "updatesPending").visible)
            compare(findChild(view, "heroLoader").item, null)
            const icons = findChild(view, "emptyIcons")
            compare(icons.count, 1)
            click(findChild(view, "discoverApps"))
            compare(windowShell.section, "discover")
        }

        function test_aRecentUpdateWhoseAppLeft() {
            load([app("gone", { iconUrl: "https://x.example/gone.png", accent: "#e5484d" }), app("b")])
            fixture.updated("gone", "1.0", "1.1")
            load([app("b")])
            const view = showView()
            const row = findChild(view, "recentRow-gone@1.1")
            verify(row)
            const icon = findChild(row, "recentIcon")
            compare(icon.accent, "#5b54f0")
            compare(icon.iconUrl, "")
            compare(findChild(row, "recentDetail").text, "Updated from 1.0 to 1.1")
            verify(!row.hasAction)
            click(findChild(row, "recentName"))
            compare(fixture.model.path, [])
        }

        // Names, notes and versions are shown as written, never as markup.
        function test_outsideTextIsShownAsWritten() {
            load([available("foo", { name: "<i>Foo</i>",
                                     available: { version: "<u>2</u>", size: 10, notes: "<b>x</b>" } })])
            fixture.updated("foo", "<s>1</s>", "<u>2</u>")
            const view = showView()
            const notes = findChild(view, "notesText")
            compare(notes.textFormat, TextEdit.PlainText)
            compare(notes.length, "<b>x</b>".length)
            let shown = 0
            const visit = item => {
                for (let i = 0; i < item.children.length; ++i) {
                    const child = item.children[i]
                    if ((child instanceof Text || child instanceof TextEdit) && /<[ius]>/.test(child.text)) {
                        compare(child.textFormat, child instanceof Text ? Text.PlainText : TextEdit.PlainText,
                                child.objectName + ": " + child.text)
                        ++shown
                    }
                    visit(child)
                }
            }
            visit(view)
            // The row's name and subtitle; the recent row's name and detail.
            verify(shown >= 4, shown)
        }
    }

    // Under ZEMBROT_PELLO_REDUCE_MOTION=1 (its own CTest entry): the badge is whole when the
    // hero first shows, with nothing left to animate.
    TestCase {
        name: "UpdatesReducedMotion"
        when: windowShown

        function test_theBadgeIsDrawnOnTheFirstFrame() {
            if (!Appearance.reduceMotion)
                skip("runs under ZEMBROT_PELLO_REDUCE_MOTION=1")
            load([app("a")])
            const view = createTemporaryObject(viewComponent, root)
            const hero = findChild(view, "updatesHero")
            verify(hero.drawn)
            compare(findChild(hero, "badgeArc").sweepAngle, 360)
            const check = findChild(hero, "badgeCheck")
            compare(check.opacity, 1)
            compare(check.scale, 1)
            waitForRendering(view)
            compare(findChild(hero, "badgeArc").sweepAngle, 360)
        }
    }
}
