// Every text of the screens and of each first-run step (in the default window and the
// smallest), light and dark, against what is
// drawn under it: its colour, laid at its own alpha over the surface read from the drawn
// picture, reads at 4.5:1 by WCAG's formula, or 3:1 for large text. That takes in words on
// an app's or the brand's own colour: an app's filled buttons, each featured card, the
// waiting hero. The software renderer the suites run on draws those backdrops' gradients,
// so such words are measured against the picture itself; only the waiting hero's grain,
// cut to its shape by a mask, is not drawn there, and the grain moves a colour by a few
// per cent at most. Icons, disabled controls and what a modal dialog covers are left out,
// and so are an app's letter tile and a person's initials, which stand in for a picture
// beside the name they come from.
import QtQuick
import QtQuick.Controls
import QtTest
import Zembrot.Pello
import Zembrot.Pello.Test

Item {
    id: root
    width: 1060
    height: 900

    ModelFixture {
        id: fixture
    }
    WindowShell {
        id: windowShell
        model: fixture.model
    }

    // Apps in colours that are hard to read on a light surface (amber, orange, yellow, green)
    // and in every state a card or row names.
    function app(id, name, accent, category, more) {
        return Object.assign({ id: id, name: name, tagline: name + " keeps things in order.", category: category,
                               accent: accent, listed: true, installable: true, latestVersion: "2.0",
                               website: "https://" + id + ".example" }, more || {})
    }
    function installed(version, source, more) {
        return Object.assign({ installed: { version: version, path: "/apps/x", source: source ?? "pello",
                                            managed: (source ?? "pello") === "pello" } }, more || {})
    }
    readonly property var apps: [
        app("beacon", "Beacon", "#d99a1c", "developer",
            { available: { version: "3.1.0-beta.1", channel: "beta", size: 1000, releasedAt: 1797200000,
                           notes: "- Checks from three regions" } }),
        app("tally", "Tally", "#e0664f", "productivity",
            installed("2.4.0", "pello", { available: { version: "2.5" } })),
        app("sunny", "Sunny", "#f5c400", "graphics", installed("1.0", "pello", { available: { version: "1.1" } })),
        app("quill", "Quill", "#2d8a6e", "writing", installed("1.4.2", "pello", { channel: "beta" })),
        app("ledger", "Ledger", "#3a6ee8", "finance", installed("3.0", "store")),
        app("vault", "Vault", "#39414f", "security", installed("5.0", "direct", { available: { version: "5.1" } })),
        app("atlas", "Atlas", "#1f8fb3", "utilities", installed("1.0", "direct",
                                                                { installed: { version: "1.0", source: "direct", managed: false } })),
        app("orbit", "Orbit", "#5b54f0", "productivity", { available: { version: "1.0" } }),
        app("prism", "Prism", "#a84fd6", "graphics", { latestVersion: undefined, installable: false }),
    ]
    // Featured cards in middling colours, whose words hold neither white nor black on the
    // colour itself: a blue offering Get, and a green whose release can't be installed
    // here, which shows its quiet label.
    readonly property var middlingApps: [
        app("atlas", "Atlas", "#2f6fdf", "utilities", { available: { version: "1.0" } }),
        app("fern", "Fern", "#2f8a5f", "productivity"),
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
        id: updatesComponent
        UpdatesView { width: root.width; height: root.height; model: fixture.model; shell: windowShell }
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
        id: accountComponent
        AccountScreen { width: root.width; height: root.height }
    }
    Component {
        id: settingsComponent
        SettingsView { width: 540; height: implicitHeight }
    }
    Component {
        id: firstRunComponent
        OnboardingView { width: root.width; height: 720 }
    }
    // The first run in the window at its smallest.
    Component {
        id: smallFirstRunComponent
        OnboardingView { width: 780; height: 540 }
    }
    Component {
        id: sidebarComponent
        Rectangle {
            width: 220
            height: root.height
            color: Theme.canvas
            SidebarView { anchors.fill: parent; shell: windowShell }
        }
    }
    // A menu as the menu bar's pull-downs are made: a title and its key.
    Component {
        id: menuComponent
        PelloMenu {
            PelloMenuItem { text: "Find"; shortcutText: "Ctrl+F" }
            PelloMenuItem { text: "Select All"; shortcutText: "Ctrl+A" }
        }
    }

    TestCase {
        name: "TextContrast"
        when: windowShown

        function init() {
            failOnWarning(/.*/)
            // Everything at rest, so what is measured is what stays on screen.
            Appearance.reduceMotion = true
            fixture.model.path = []
        }
        function cleanup() {
            AppearanceSwitch.setDark(false)
            Appearance.reduceMotion = false
            windowShell.select("discover")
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

        // WCAG's relative luminance and contrast ratio of opaque colours.
        function luminance(c) {
            const linear = v => v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
            return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b)
        }
        function ratio(a, b) {
            const la = luminance(a), lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }
        function over(c, alpha, under) {
            return { r: c.r * alpha + under.r * (1 - alpha), g: c.g * alpha + under.g * (1 - alpha),
                     b: c.b * alpha + under.b * (1 - alpha) }
        }
        function hex(c) {
            const part = v => ("0" + Math.round(v * 255).toString(16)).slice(-2)
            return "#" + part(c.r) + part(c.g) + part(c.b)
        }

        // The visible texts under `item` that are words (not an icon font's glyphs), with the
        // opacity they are drawn at.
        function texts(item, opacity, out) {
            if (!item || !item.visible || item.opacity * opacity <= 0.01)
                return out
            const shown = item.opacity * opacity
            // An app's letter tile and a person's initials are pictures, not words.
            if (item instanceof AppTile || item instanceof Avatar)
                return out
            if (item instanceof Text && item.text.trim() !== "" && item.enabled
                    && item.font.family !== Design.symbol("checkmark").family)
                out.push({ text: item, opacity: shown })
            for (let i = 0; i < item.children.length; ++i)
                texts(item.children[i], shown, out)
            return out
        }

        // Where `text`'s words are drawn in `top`, cut by every clipping item above it.
        function drawnRect(text, top) {
            const width = Math.min(text.width, text.contentWidth)
            const x = text.horizontalAlignment === Text.AlignRight ? text.width - width
                    : text.horizontalAlignment === Text.AlignHCenter ? (text.width - width) / 2 : 0
            const height = Math.min(text.height, text.contentHeight)
            let rect = text.mapToItem(top, x, 0, width, height)
            for (let up = text.parent; up; up = up.parent) {
                if (!up.clip)
                    continue
                const clip = up.mapToItem(top, 0, 0, up.width, up.height)
                const left = Math.max(rect.x, clip.x), upper = Math.max(rect.y, clip.y)
                const right = Math.min(rect.x + rect.width, clip.x + clip.width)
                const bottom = Math.min(rect.y + rect.height, clip.y + clip.height)
                rect = Qt.rect(left, upper, Math.max(0, right - left), Math.max(0, bottom - upper))
            }
            const left = Math.max(0, Math.floor(rect.x)), upper = Math.max(0, Math.floor(rect.y))
            const right = Math.min(top.width, Math.ceil(rect.x + rect.width))
            const bottom = Math.min(top.height, Math.ceil(rect.y + rect.height))
            return Qt.rect(left, upper, Math.max(0, right - left), Math.max(0, bottom - upper))
        }

        // The surface under the words: among the pixels of their rectangle, those farthest
        // from the ink are the surface showing between and around the letters; the colour
        // most of them have.
        function surface(image, rect, ink) {
            const pixels = []
            let farthest = 0
            // Every other pixel each way is plenty to find it.
            for (let y = rect.y; y < rect.y + rect.height; y += 2)
                for (let x = rect.x; x < rect.x + rect.width; x += 2) {
                    const c = image.pixel(x, y)
                    const d = Math.hypot(c.r - ink.r, c.g - ink.g, c.b - ink.b)
                    farthest = Math.max(farthest, d)
                    pixels.push({ c: c, d: d })
                }
            const counts = {}
            let best = null, most = 0
            for (const p of pixels) {
                if (p.d < 0.8 * farthest)
                    continue
                const key = hex(p.c)
                counts[key] = (counts[key] || 0) + 1
                if (counts[key] > most) {
                    most = counts[key]
                    best = p.c
                }
            }
            return best
        }

        // Large text: 18 points (24 px), or 14 points (18.67 px) when bold.
        function large(font) {
            return font.pixelSize >= 24 || (font.pixelSize >= 18.66 && font.weight >= Font.Bold)
        }

        // Every text drawn under `top` that reads below its minimum, as lines, once what
        // fades in has come to rest.
        function unreadable(where, top) {
            let last = ""
            tryVerify(() => {
                const now = JSON.stringify(texts(top, 1, []).map(e => [e.text.text, e.opacity, "" + e.text.color]))
                const still = now === last
                last = now
                return still
            }, 10000, "the screen comes to rest")
            // Drawn afresh for the picture.
            const image = grabImage(root)
            const found = []
            for (const entry of texts(top, 1, [])) {
                const text = entry.text
                const rect = drawnRect(text, root)
                if (rect.width < 2 || rect.height < 2)
                    continue
                const under = surface(image, rect, text.color)
                const ink = over(text.color, text.color.a * entry.opacity, under)
                const measured = ratio(ink, under)
                const minimum = large(text.font) ? 3 : 4.5
                if (measured < minimum)
                    found.push(where + ": \"" + text.text.slice(0, 40) + "\" " + hex(ink) + " on " + hex(under)
                               + " " + measured.toFixed(2) + ":1, needs " + minimum)
            }
            return found
        }

        function test_everyText_data() {
            const rows = []
            const steps = ["First run: welcome", "First run: move", "First run: place",
                           "First run: place, approval", "First run: notifications", "First run: account",
                           "First run: done"]
            const screens = ["Discover", "Discover, middling colours", "Library", "Updates", "Updates, up to date",
                             "Discover, check failed", "Updates, check failed", "Updates, up to date, check failed",
                             "Sidebar, check failed", "App page, not installed",
                             "App page, installed", "App page, coral", "App page, yellow",
                             "What's New", "Sign-out dialog", "Settings General", "Settings Updates",
                             "Settings Apps", "Settings About", "Sidebar", "Sidebar, another row selected",
                             "Menu, highlighted", "Picker, highlighted"]
                .concat(steps).concat(steps.map(step => step + ", smallest window"))
            for (const dark of [false, true])
                for (const screen of screens)
                    rows.push({ tag: screen + (dark ? ", dark" : ", light"), screen: screen, dark: dark })
            return rows
        }
        function test_everyText(data) {
            AppearanceSwitch.setDark(data.dark)
            const current = root.apps.filter(a => a.installed && !a.available)
            // A check that failed with a catalog from earlier: the banner, the notes and the
            // foot line that say why.
            const failed = data.screen.endsWith(", check failed")
            const screen = failed ? data.screen.slice(0, -", check failed".length) : data.screen
            fixture.setNetwork(failed ? true : null)
            const apps = screen === "Updates, up to date" ? current
                       : screen === "Discover, middling colours" ? root.middlingApps : root.apps
            fixture.load(JSON.stringify({ apps: apps,
                                          catalog: failed ? { fetchedAt: 1797200000, offline: true,
                                                              error: { code: "offline", message: "refused" } }
                                                          : undefined,
                                          updates: { lastCheck: 1797300000 } }))
            let shown = null
            let top = root
            if (screen.startsWith("Discover")) {
                shown = createTemporaryObject(discoverComponent, root)
            } else if (data.screen === "Library") {
                shown = createTemporaryObject(libraryComponent, root)
            } else if (data.screen.startsWith("Updates")) {
                shown = createTemporaryObject(updatesComponent, root)
                // The hero's face for the count fades in once the lists are in.
                const face = screen === "Updates" ? "waitingFace" : "upToDateFace"
                tryVerify(() => find(shown, face) && find(shown, face).opacity === 1, 5000, face)
            } else if (data.screen.startsWith("App page") || data.screen === "What's New") {
                const id = { "App page, installed": "quill", "App page, coral": "tally",
                             "App page, yellow": "sunny" }[data.screen] ?? "beacon"
                fixture.model.path = [id]
                shown = createTemporaryObject(appPageComponent, root, { appId: id })
                if (data.screen === "What's New") {
                    waitForRendering(shown)
                    const section = find(shown, "whatsNewSection") ?? shown.whatsNew
                    const scroll = find(shown, "appPageScroll")
                    scroll.contentY = Math.max(0, Math.min(scroll.contentHeight - scroll.height,
                                                           section.mapToItem(scroll.contentItem, 0, 0).y - 120))
                }
            } else if (screen.startsWith("Sidebar")) {
                // The selected row's count stands on the accent; another row's on a faint
                // fill of the sidebar's own.
                windowShell.select(screen === "Sidebar" ? "updates" : "discover")
                shown = createTemporaryObject(sidebarComponent, root)
            } else if (data.screen === "Menu, highlighted") {
                shown = createTemporaryObject(menuComponent, root)
                shown.popup(root, 40, 40)
                tryCompare(shown, "opened", true)
                shown.currentIndex = 0
                top = shown.contentItem.parent
            } else if (data.screen.startsWith("First run")) {
                // A copy outside Applications, so the flow has every step.
                // The place step waiting for the system's approval shows its warning and link.
                const approval = data.screen.includes(", approval")
                const settings = createTemporaryObject(settingsFixtureComponent, root, {
                    version: "1.4.0", location: "elsewhere", loginItem: approval ? "needsApproval" : "off" })
                settings.load(JSON.stringify({ apps: root.apps }))
                const step = data.screen.slice("First run: ".length).split(",")[0]
                const name = step === "place" ? "updates" : step
                settings.model.saveOnboardingStep(["welcome", "move", "updates", "notifications", "account",
                                                   "done"].indexOf(name))
                shown = createTemporaryObject(data.screen.endsWith(", smallest window") ? smallFirstRunComponent
                                                                                        : firstRunComponent,
                                              root, { model: settings.model })
                tryVerify(() => shown.currentStep && shown.currentStep.step === name, 5000, name)
            } else {
                const settings = createTemporaryObject(settingsFixtureComponent, root, { version: "1.4.0" })
                settings.load(JSON.stringify({
                    apps: root.apps,
                    account: { id: "u1", name: "Demo User", email: "demo@example.org" },
                    pello: { id: "pello", name: "Zembrot", website: "https://zembrot.example", accent: "#5b54f0",
                             listed: false, installed: { version: "1.4.0", source: "pello", managed: true } },
                    updates: { lastCheck: 1797300000 } }))
                if (data.screen === "Picker, highlighted") {
                    settings.model.settingsTab = 0
                    const view = createTemporaryObject(settingsComponent, root, { model: settings.model })
                    waitForRendering(view)
                    shown = find(view, "installLocation")
                    mouseClick(shown)
                    tryCompare(shown.popup, "opened", true)
                    tryVerify(() => shown.popup.contentItem.itemAtIndex(1) !== null)
                    // The option after the chosen one, as the arrow key moves to it.
                    keyClick(Qt.Key_Down)
                    tryCompare(shown, "highlightedIndex", shown.currentIndex + 1)
                    top = shown.popup.contentItem.parent
                } else if (data.screen === "Sign-out dialog") {
                    shown = createTemporaryObject(accountComponent, root, { model: settings.model })
                    waitForRendering(shown)
                    const dialog = find(shown, "signOutDialog")
                    mouseClick(find(shown, "accountSignOut"))
                    tryCompare(dialog, "opened", true)
                    // Under a modal dialog only the dialog is there to read.
                    top = dialog.contentItem.parent
                } else {
                    settings.model.settingsTab = ["Settings General", "Settings Updates", "Settings Apps",
                                                  "Settings About"].indexOf(data.screen)
                    shown = createTemporaryObject(settingsComponent, root, { model: settings.model })
                }
            }
            verify(shown)
            let found = []
            // Each featured card in turn: the pager clips the others away.
            const pager = screen.startsWith("Discover") ? find(shown, "featuredPager") : null
            for (let i = 0; pager && i < pager.count; ++i) {
                pager.positionViewAtIndex(i, ListView.Beginning)
                const name = pager.itemAtIndex(i).model.name
                found = found.concat(unreadable(data.screen + ", featured " + name, top))
            }
            if (!pager)
                found = unreadable(data.screen, top)
            // The whole list, which the failure's message may cut short.
            for (const line of found)
                console.log(line)
            verify(found.length === 0, "\n" + found.join("\n"))
        }
    }
}
