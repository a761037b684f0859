// Return and Space on each kind of control that takes the keyboard's focus: a focused
// control answers both keys alike. Buttons, chips, switches, tabs and the first run's
// choices are Qt's buttons; the cards and the "•••" answer keys of their own; the install
// location is a picker.
import QtQuick
import QtQuick.Controls
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 1060
    height: 800

    ModelFixture {
        id: fixture
    }
    WindowShell {
        id: windowShell
        model: fixture.model
    }

    function app(id, name, accent, category, more) {
        return Object.assign({ id: id, name: name, tagline: name + " keeps things in order.", category: category,
                               accent: accent, listed: true, installable: true, latestVersion: "2.0",
                               website: "https://" + id + ".example" }, more || {})
    }
    readonly property var apps: [
        app("beacon", "Beacon", "#d99a1c", "developer", { available: { version: "2.0" } }),
        app("tally", "Tally", "#e0664f", "productivity",
            { available: { version: "2.5" },
              installed: { version: "2.4.0", path: "/apps/tally", source: "pello", managed: true } }),
        app("prism", "Prism", "#a84fd6", "graphics", { latestVersion: undefined, installable: false }),
    ]

    Component {
        id: discoverComponent
        DiscoverView { width: root.width; height: root.height; model: fixture.model; shell: windowShell }
    }
    Component {
        id: libraryComponent
        LibraryView { width: root.width; height: root.height; model: fixture.model; shell: windowShell }
    }
    Component {
        id: appPageComponent
        AppPageView { width: root.width; height: root.height; model: fixture.model; shell: windowShell }
    }
    Component {
        id: settingsFixtureComponent
        SettingsFixture {}
    }
    Component {
        id: settingsComponent
        SettingsView { width: 540; height: implicitHeight }
    }
    Component {
        id: firstRunComponent
        OnboardingView { width: root.width; height: 720 }
    }

    TestCase {
        name: "ReturnAndSpace"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            Appearance.reduceMotion = true
            fixture.model.path = []
            fixture.model.discoverCategory = ""
            fixture.load(JSON.stringify({ apps: root.apps }))
        }
        function cleanup() {
            Appearance.reduceMotion = false
        }

        // The first visible item under `item` that `wanted` accepts, among the visual
        // children and the data (popups).
        function first(item, wanted) {
            if (!item || !item.visible)
                return null
            if (wanted(item))
                return item
            const inside = item.data || []
            let holdsContent = false
            for (let i = 0; i < inside.length; ++i) {
                holdsContent = holdsContent || inside[i] === item.contentItem
                const found = first(inside[i], wanted)
                if (found)
                    return found
            }
            if (item.contentItem && !holdsContent)
                return first(item.contentItem, wanted)
            return null
        }
        function named(item, name) {
            return first(item, each => each.objectName === name)
        }

        function discover() {
            const view = createTemporaryObject(discoverComponent, root)
            waitForRendering(view)
            return view
        }
        function page(id) {
            fixture.model.path = [id]
            const view = createTemporaryObject(appPageComponent, root, { appId: id })
            waitForRendering(view)
            return view
        }
        function settings() {
            const rig = createTemporaryObject(settingsFixtureComponent, root, { version: "1.4.0" })
            rig.load(JSON.stringify({ apps: root.apps }))
            rig.model.settingsTab = 0
            const view = createTemporaryObject(settingsComponent, root, { model: rig.model })
            waitForRendering(view)
            return { rig: rig, view: view }
        }
        // The first run on `step`, a copy outside Applications so that every step is there.
        function firstRun(step) {
            const rig = createTemporaryObject(settingsFixtureComponent, root, {
                version: "1.4.0", location: "elsewhere", loginItem: "off" })
            rig.load(JSON.stringify({ apps: root.apps }))
            rig.model.saveOnboardingStep(["welcome", "move", "updates", "notifications", "account",
                                          "done"].indexOf(step))
            const view = createTemporaryObject(firstRunComponent, root, { model: rig.model })
            tryVerify(() => view.currentStep && view.currentStep.step === step, 5000, step)
            return { flow: rig.model.onboardingModel, view: view, step: view.currentStep }
        }
        function pathOpened() {
            return fixture.model.path.length === 1
        }

        // Each control: where it is, and what shows that it answered.
        readonly property var controls: ({
            "an app card": () => {
                const card = first(discover(), item => item instanceof AppCard && item.app.id === "beacon")
                return { control: card, answered: pathOpened }
            },
            "a card's action button": () => {
                const card = first(discover(), item => item instanceof AppCard && item.app.id === "beacon")
                const installs = () => fixture.commands().filter(command => command === "install beacon").length
                const before = installs()
                return { control: named(card, "actionCapsule"), answered: () => installs() > before }
            },
            "a featured card": () => ({ control: named(discover(), "featuredCard"), answered: pathOpened }),
            "a featured card's Learn More": () => ({ control: named(discover(), "featuredLearnMore"),
                                                     answered: pathOpened }),
            "a category chip": () => {
                const chip = first(discover(), item => item.objectName === "categoryChip" && item.category === "productivity")
                return { control: chip, answered: () => fixture.model.discoverCategory === "productivity" }
            },
            "a coming-soon card": () => ({ control: first(discover(), item => item instanceof ComingSoonCard),
                                           answered: pathOpened }),
            "a library card": () => {
                const view = createTemporaryObject(libraryComponent, root)
                waitForRendering(view)
                return { control: first(view, item => item instanceof LibraryCard), answered: pathOpened }
            },
            "the App page's Back": () => ({ control: named(page("beacon"), "appPageBack"),
                                            answered: () => fixture.model.path.length === 0 }),
            "the App page's \u2022\u2022\u2022": () => {
                const more = named(page("beacon"), "heroMore")
                let menu = null
                for (let i = 0; i < more.data.length; ++i)
                    menu = more.data[i].objectName === "appMenu" ? more.data[i] : menu
                return { control: more, answered: () => menu.opened }
            },
            "a settings switch": () => {
                const toggle = named(settings().view, "launchAtLoginRowSwitch")
                const before = toggle.checked
                return { control: toggle, answered: () => toggle.checked !== before }
            },
            "a settings tab": () => {
                const rig = settings()
                const tab = first(rig.view, item => item instanceof TabButton && item.index === 1)
                return { control: tab, answered: () => rig.rig.model.settingsTab === 1 }
            },
            "the install location picker": () => {
                const picker = named(settings().view, "installLocation")
                return { control: picker, answered: () => picker.popup.opened }
            },
            "the first run's main button": () => {
                const run = firstRun("welcome")
                return { control: named(run.step, "onboardingPrimary"),
                         answered: () => run.flow.stepName === "move" }
            },
            "the first run's Back": () => {
                const run = firstRun("notifications")
                return { control: named(run.view, "onboardingBack"),
                         answered: () => run.flow.stepName === "updates" }
            },
            "the first run's Not Now": () => {
                const run = firstRun("notifications")
                return { control: named(run.view, "onboardingSkip"),
                         answered: () => run.flow.stepName === "account" }
            },
            "a place card": () => {
                const run = firstRun("updates")
                return { control: named(run.step, "placeHidden"), answered: () => !run.flow.showsInMenuBar }
            },
            "the open-at-login row": () => {
                const run = firstRun("updates")
                const before = run.flow.openAtLogin
                return { control: named(run.step, "loginItemRow"), answered: () => run.flow.openAtLogin !== before }
            },
            "a notification option": () => {
                const run = firstRun("notifications")
                return { control: named(run.step, "notifyNeeded"),
                         answered: () => !run.flow.notifiesInstalledUpdates }
            },
        })

        function test_returnAndSpaceAlike_data() {
            const rows = []
            for (const control of Object.keys(controls))
                for (const key of ["Return", "Space"])
                    rows.push({ tag: control + ", " + key, control: control,
                                key: key === "Return" ? Qt.Key_Return : Qt.Key_Space })
            return rows
        }
        function test_returnAndSpaceAlike(data) {
            const shown = controls[data.control]()
            verify(shown.control, data.control)
            shown.control.forceActiveFocus(Qt.TabFocusReason)
            tryVerify(() => shown.control.activeFocus, 5000, "the focus on " + data.control)
            verify(!shown.answered(), "answered before the key")
            keyClick(data.key)
            tryVerify(shown.answered, 5000, data.tag)
        }
    }
}
