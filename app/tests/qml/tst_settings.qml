// The Settings window's tabs over the fake engine: what each control writes, what a write
// the engine refuses leaves on screen, the login item's file, which rows show and which
// are locked, the Apps tab's sections, and the About tab's actions, links and move.
import QtQuick
import QtQuick.Controls
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 540
    height: 800

    Component {
        id: fixtureComponent
        SettingsFixture {}
    }
    Component {
        id: firstRunComponent
        OnboardingView {
            width: 900
            height: 700
        }
    }
    Component {
        id: viewComponent
        SettingsView {
            width: 540
            height: implicitHeight
        }
    }

    TestCase {
        name: "Settings"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
        }

        // The item of that name among the visual children and the data (popups).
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

        // A model over `snapshot` (JSON value) with the fixture's `options`, shown on `tab`.
        function make(snapshot, tab, options) {
            const fixture = createTemporaryObject(fixtureComponent, root, options || {})
            fixture.load(JSON.stringify(snapshot))
            fixture.model.settingsTab = tab
            const view = createTemporaryObject(viewComponent, root, { model: fixture.model })
            waitForRendering(view)
            return { fixture: fixture, view: view }
        }

        // Writes may finish after the click: wait until `read()` gives `expected`.
        function settles(read, expected, message) {
            tryVerify(() => JSON.stringify(read()) === JSON.stringify(expected), 5000,
                      (message || "") + ": " + JSON.stringify(read()))
        }

        function switchOf(view, row) {
            const found = find(view, row + "Switch")
            verify(found, row)
            return found
        }

        function test_installLocationChangesOnlyItsField() {
            const rig = make({ settings: { launchAtLogin: false, betaChannel: true,
                                           apps: [{ productId: "tally", automaticUpdates: false }] } }, 0)
            const before = rig.fixture.engineSettings()
            const picker = find(rig.view, "installLocation")
            compare(picker.currentText, "Automatic")
            mouseClick(picker)
            tryCompare(picker.popup, "opened", true)
            tryVerify(() => picker.popup.contentItem.itemAtIndex(2) !== null)
            mouseClick(picker.popup.contentItem.itemAtIndex(2))
            settles(() => rig.fixture.commands(), ["setSettings"])
            settles(() => rig.fixture.engineSettings().installLocation, 3)
            const after = rig.fixture.engineSettings()
            after.installLocation = before.installLocation
            compare(after, before)
            tryCompare(picker, "currentText", "Applications in your home folder")
        }

        // The install location's pop-up, whichever option is chosen: the button shows the
        // option whole, and the open list stands inside the window with every option whole.
        function test_theInstallLocationPopUpFitsItsWindow_data() {
            return [{ tag: "automatic", location: 1 }, { tag: "all users", location: 2 },
                    { tag: "home folder", location: 3 }]
        }
        function test_theInstallLocationPopUpFitsItsWindow(data) {
            const rig = make({ settings: { installLocation: data.location } }, 0)
            const picker = find(rig.view, "installLocation")
            compare(picker.currentIndex, data.location - 1)
            verify(!picker.contentItem.truncated, picker.currentText)
            verify(picker.contentItem.implicitWidth <= picker.contentItem.width, picker.currentText)
            mouseClick(picker)
            tryCompare(picker.popup, "opened", true)
            const list = picker.popup.contentItem
            tryVerify(() => list.itemAtIndex(2) !== null)
            const window = picker.Window.window
            const shown = picker.popup.background.mapToItem(null, 0, 0, picker.popup.background.width,
                                                             picker.popup.background.height)
            verify(shown.x >= 0 && shown.x + shown.width <= window.width,
                   "across " + shown.x + "…" + (shown.x + shown.width) + " of " + window.width)
            verify(shown.y >= 0 && shown.y + shown.height <= window.height,
                   "down " + shown.y + "…" + (shown.y + shown.height) + " of " + window.height)
            for (let i = 0; i < 3; ++i) {
                const label = find(list.itemAtIndex(i), "optionLabel")
                verify(label, "option " + i)
                const end = label.mapToItem(list, label.implicitWidth, 0).x
                verify(end <= list.width, label.text + " ends at " + end + " of " + list.width)
            }
            picker.popup.close()
            tryCompare(picker.popup, "visible", false)
        }

        function test_openAtLoginFollowsTheWishWhenTheEngineRefuses() {
            const rig = make({ settings: { launchAtLogin: true } }, 0)
            rig.fixture.applyLoginItem(true)
            verify(rig.fixture.autostartEntryExists())
            rig.fixture.failWith("setSettings", "storage")
            const toggle = switchOf(rig.view, "launchAtLoginRow")
            compare(toggle.checked, true)
            mouseClick(toggle)
            settles(() => rig.fixture.errorLines().map(line => line.split(": ")[0]),
                    ["Couldn't save settings"])
            settles(() => rig.fixture.autostartEntryExists(), false)
            // The engine kept "on": the switch shows it again.
            tryCompare(toggle, "checked", true)
        }

        // Each switch shows what the system does: where it can't do what the switch asks,
        // the switch shows off, takes no click and says why; the first run's own switch
        // says the same, and its summary agrees with Settings.
        function test_aSwitchSaysWhatTheSystemDoesAndTheFirstRunAgrees_data() {
            const works = { on: true, enabled: true, reason: "" }
            return [
                { tag: "in a sandbox folder",
                  options: { sandboxed: true, loginItem: "unavailable", notifications: "allowed" },
                  login: { on: false, enabled: false,
                           reason: "A copy running in a sandbox folder doesn't open at login." },
                  notices: works, summary: ["Doesn't open at login", "Notifications on"] },
                { tag: "no program to open at login",
                  options: { loginItem: "unavailable", notifications: "allowed" },
                  login: { on: false, enabled: false,
                           reason: "Zembrot can't find its own program to open at login." },
                  notices: works, summary: ["Doesn't open at login", "Notifications on"] },
                { tag: "no notification server",
                  options: { loginItem: "on", notifications: "denied" },
                  login: works,
                  notices: { on: false, enabled: false,
                             reason: "No notification service runs on this desktop, so notices go only to Zembrot's log." },
                  summary: ["Opens at login", "Notifications off"] },
                { tag: "the system does both",
                  options: { loginItem: "on", notifications: "allowed" },
                  login: works, notices: works, summary: ["Opens at login", "Notifications on"] },
            ]
        }
        function test_aSwitchSaysWhatTheSystemDoesAndTheFirstRunAgrees(data) {
            const rig = make({ settings: { launchAtLogin: true, notifications: true } }, 0,
                             Object.assign({ location: "applications" }, data.options))
            const rows = { launchAtLoginRow: data.login, notificationsRow: data.notices }
            for (const name in rows) {
                const expected = rows[name]
                const toggle = switchOf(rig.view, name)
                // The notification server is asked without waiting.
                tryCompare(toggle, "checked", expected.on, 5000, name)
                compare(find(rig.view, name).enabled, expected.enabled, name)
                const note = find(rig.view, name + "Note")
                compare(note.visible, expected.reason !== "", name)
                compare(note.text, expected.reason, name)
            }
            compare(find(rig.view, "notifyInstalledRow").enabled, data.notices.on)
            // A disabled switch takes no click: nothing is written, and nothing opens at login
            // where it can't.
            for (const name in rows) {
                if (!rows[name].enabled) {
                    mouseClick(switchOf(rig.view, name))
                    compare(switchOf(rig.view, name).checked, false, name)
                }
            }
            compare(rig.fixture.commands(), [])
            verify(!rig.fixture.autostartEntryExists())

            // The first run's place step shows its switch as Settings does.
            rig.fixture.model.saveOnboardingStep(2)
            const firstRun = createTemporaryObject(firstRunComponent, root, { model: rig.fixture.model })
            tryVerify(() => firstRun.currentStep && firstRun.currentStep.step === "updates"
                            && find(firstRun.currentStep, "loginItemRow") !== null)
            const loginRow = find(firstRun.currentStep, "loginItemRow")
            tryCompare(loginRow, "checked", data.login.on, 5000)
            compare(loginRow.enabled, data.login.enabled)
            compare(find(loginRow, "loginItemDetail").text,
                    data.login.reason || "So updates keep coming after you restart your computer.")
            if (!data.login.enabled) {
                mouseClick(loginRow)
                compare(loginRow.checked, false)
            }
            // Its summary says what Settings says.
            firstRun.flow.confirmPlace()
            while (firstRun.flow.stepName !== "done")
                firstRun.flow.next()
            tryVerify(() => firstRun.currentStep && firstRun.currentStep.step === "done"
                            && find(firstRun.currentStep, "doneChecklist") !== null)
            const summary = find(firstRun.currentStep, "doneChecklist").items.summary.split("\n")
            for (const line of data.summary)
                verify(summary.indexOf(line) >= 0, line + " in " + JSON.stringify(summary))
        }

        function test_theApprovalRowAndItsContinue() {
            const rig = make({ settings: { launchAtLogin: true } }, 0, { loginItem: "needsApproval" })
            const row = find(rig.view, "approvalRow")
            verify(row.visible)
            mouseClick(find(rig.view, "approvalContinue"))
            compare(rig.fixture.permissionCalls(), ["openLoginItemsSettings"])
            compare(rig.fixture.commands(), [])
            // Nothing signals the system's state: the tab asks again when it shows.
            rig.fixture.loginItem = "on"
            verify(row.visible)
            rig.fixture.model.settingsTab = 1
            rig.fixture.model.settingsTab = 0
            verify(!find(rig.view, "approvalRow").visible)
        }

        // A disabled switch shows what the system will do: installed updates are told only
        // while notices go out, whatever the wish; the wish is kept for when they do again.
        // Without a notification service the first run says what Settings says.
        function test_aDisabledSwitchShowsWhatTheSystemDoes_data() {
            const rows = []
            for (const service of ["allowed", "denied"])
                for (const notifications of [true, false])
                    for (const wish of [true, false]) {
                        const sends = service === "allowed" && notifications
                        rows.push({ tag: (service === "allowed" ? "a notification service" : "no notification service")
                                         + ", notifications " + (notifications ? "on" : "off")
                                         + ", installed updates wished " + (wish ? "on" : "off"),
                                    service: service, notifications: notifications, wish: wish,
                                    notices: { on: sends, enabled: service === "allowed" },
                                    installed: { on: sends && wish, enabled: sends } })
                    }
            return rows
        }
        function test_aDisabledSwitchShowsWhatTheSystemDoes(data) {
            const rig = make({ settings: { notifications: data.notifications } }, 0,
                             { notifications: data.service })
            rig.fixture.model.notifiesInstalledUpdates = data.wish
            const rows = { notificationsRow: data.notices, notifyInstalledRow: data.installed }
            for (const name in rows) {
                // The notification service is asked without waiting.
                tryCompare(switchOf(rig.view, name), "checked", rows[name].on, 5000, name)
                compare(find(rig.view, name).enabled, rows[name].enabled, name)
            }
            compare(rig.fixture.model.notifiesInstalledUpdates, data.wish)
            if (data.service === "allowed" && !data.notifications) {
                // Notifications on again: the kept wish shows.
                mouseClick(switchOf(rig.view, "notificationsRow"))
                tryCompare(find(rig.view, "notifyInstalledRow"), "enabled", true)
                tryCompare(switchOf(rig.view, "notifyInstalledRow"), "checked", data.wish)
            }
            if (data.service === "denied") {
                rig.fixture.model.saveOnboardingStep(3)
                const firstRun = createTemporaryObject(firstRunComponent, root, { model: rig.fixture.model })
                tryVerify(() => firstRun.currentStep && firstRun.currentStep.step === "notifications"
                                && find(firstRun.currentStep, "onboardingPill") !== null)
                const pill = find(firstRun.currentStep, "onboardingPill")
                tryVerify(() => pill.visible)
                compare(pill.text, find(rig.view, "notificationsRowNote").text)
            }
        }

        function test_whoSeesAlphaAndWhenBetaIsLocked() {
            const cases = [
                { name: "signed out, alpha stored on", account: null, alpha: true,
                  alphaRow: false, betaEnabled: true },
                { name: "not a tester", account: { name: "A", tester: false }, alpha: true,
                  alphaRow: false, betaEnabled: true },
                { name: "a tester without alpha", account: { name: "A", tester: true }, alpha: false,
                  alphaRow: true, betaEnabled: true },
                { name: "a tester on alpha", account: { name: "A", tester: true }, alpha: true,
                  alphaRow: true, betaEnabled: false },
            ]
            for (const c of cases) {
                const apps = [{ id: "tally", name: "Tally", channel: c.alpha && c.account && c.account.tester ? "alpha" : "beta",
                                installed: { version: "1", source: "pello" } }]
                const rig = make({ apps: apps, account: c.account,
                                   settings: { alphaChannel: c.alpha, betaChannel: true } }, 1)
                compare(find(rig.view, "alphaRow").visible, c.alphaRow, c.name)
                const beta = switchOf(rig.view, "betaRow")
                compare(find(rig.view, "betaRow").enabled, c.betaEnabled, c.name)
                compare(beta.checked, true, c.name)
                rig.fixture.model.settingsTab = 2
                const appBeta = switchOf(rig.view, "appBeta-tally")
                compare(find(rig.view, "appBeta-tally").enabled, c.betaEnabled, c.name)
                // On alpha the app follows alpha: its beta switch is off.
                compare(appBeta.checked, c.betaEnabled, c.name)
            }
        }

        function test_anAppsSwitchWritesItsOverrideAndShowsTheEffectiveValue() {
            const apps = [
                { id: "tally", name: "Tally", automaticUpdates: true, installed: { version: "1", source: "pello" } },
                { id: "beacon", name: "Beacon", automaticUpdates: true, installed: { version: "1", source: "direct" } }
            ]
            const rig = make({ apps: apps, settings: { automaticUpdates: true } }, 2)
            const sections = find(rig.view, "appsSettings")
            compare(sections.count, 2)
            compare(find(rig.view, "appsDetail").visible, true)
            compare(find(rig.view, "appsEmpty").visible, false)
            const automatic = switchOf(rig.view, "appAutomatic-tally")
            const section = find(rig.view, "appSection-tally")
            mouseClick(automatic)
            settles(() => rig.fixture.commands(), ["setAppSettings tally"])
            settles(() => rig.fixture.engineSettings().apps, ["tally:off:-"])
            tryCompare(automatic, "checked", false)
            // The same section, not a new one.
            compare(find(rig.view, "appSection-tally"), section)

            // Refused: the switch snaps back to what the engine holds.
            rig.fixture.failWith("setAppSettings", "storage")
            mouseClick(switchOf(rig.view, "appBeta-beacon"))
            settles(() => rig.fixture.errorLines().map(line => line.split(": ")[0]),
                    ["Couldn't save beacon's settings"])
            tryCompare(switchOf(rig.view, "appBeta-beacon"), "checked", false)
        }

        function test_noAppsToOverride() {
            const rig = make({ apps: [{ id: "notes", name: "Notes", installed: { version: "1", source: "store" } },
                                      { id: "quill", name: "Quill" }] }, 2)
            compare(find(rig.view, "appsSettings").count, 0)
            compare(find(rig.view, "appsEmpty").visible, true)
            compare(find(rig.view, "appsDetail").visible, false)
            // No empty band under the one line.
            compare(rig.view.page.implicitHeight, find(rig.view, "appsEmpty").height)
        }

        function test_theAboutTabsActions() {
            const pello = { id: "pello", name: "Zembrot", website: "https://zembrot.example",
                            available: { version: "2.1", notes: "<b>Bold?</b> & more" } }
            const rig = make({ pello: pello }, 3, { pelloPath: "/opt/zembrot-pello", location: "applications" })
            // Showing it starts nothing.
            compare(rig.fixture.commands(), [])
            compare(find(rig.view, "aboutStatusText").text, "Version 2.1 is available")
            mouseClick(find(rig.view, "aboutUpdate"))
            compare(rig.fixture.commands(), ["update pello"])

            // The notes as written, markup and all.
            mouseClick(find(rig.view, "aboutReleaseNotes"))
            const popup = find(rig.view, "releaseNotesPopup")
            tryCompare(popup, "opened", true)
            const notes = find(popup.contentItem, "releaseNotesText")
            compare(notes.textFormat, TextEdit.PlainText)
            compare(notes.getText(0, notes.length), "<b>Bold?</b> & more")
            popup.close()

            mouseClick(find(rig.view, "aboutPrivacy"))
            compare(rig.fixture.openedUrls(), ["https://zembrot.example/privacy"])
            verify(!find(rig.view, "aboutLicences").visible)

            rig.fixture.load(JSON.stringify({ pello: { id: "pello", website: "javascript:alert(1)",
                                                       available: { version: "2.1", notes: "" } },
                                              updates: { lastCheck: 1718000000 } }))
            verify(!find(rig.view, "aboutPrivacy").visible)
            verify(!find(rig.view, "aboutReleaseNotes").visible)
        }

        function test_aMoveUnderWayKeepsTheButtonBusyUntilItEnds() {
            const rig = make({ pello: { id: "pello" } }, 3, { location: "elsewhere", holdsMoves: true })
            const button = find(rig.view, "aboutMove")
            const spinner = find(rig.view, "aboutSpinner")
            verify(button.visible && button.enabled)
            verify(!spinner.visible)
            mouseClick(button)
            compare(rig.fixture.permissionCalls(), ["moveToApplications"])
            // While it copies: the spinner in place of the folder, and a press does nothing.
            verify(!button.enabled)
            verify(spinner.visible)
            mouseClick(button)
            compare(rig.fixture.permissionCalls(), ["moveToApplications"])

            // A failure says nothing here: the row takes another press.
            rig.fixture.endHeldMoves("no room")
            compare(rig.fixture.errorLines(), ["Couldn't move to Applications: no room"])
            verify(button.visible && button.enabled)
            verify(!spinner.visible)
            mouseClick(button)
            compare(rig.fixture.permissionCalls(), ["moveToApplications", "moveToApplications"])
        }

        function test_checkForUpdatesAndTheUpToDateNote() {
            const rig = make({ pello: { id: "pello" }, updates: { lastCheck: 1718000000 } }, 3,
                             { pelloPath: "/opt/zembrot-pello", licences: true })
            compare(find(rig.view, "aboutStatusText").text, "Zembrot is up to date.")
            mouseClick(find(rig.view, "aboutCheckForUpdates"))
            compare(rig.fixture.commands(), ["checkForUpdates"])
            mouseClick(find(rig.view, "aboutLicences"))
            compare(rig.fixture.openedUrls(), [Qt.resolvedUrl("file://" + rig.fixture.licencesPath()).toString()])
            rig.fixture.pelloUpdateReady("2.0")
            compare(find(rig.view, "aboutStatusText").text,
                    "Zembrot 2.0 is ready and installs the next time Zembrot restarts.")
            verify(!find(rig.view, "aboutCheckForUpdates").visible)
        }
    }
}
