// The Settings window itself, at the size it takes, on one tab in one situation (the
// `variant`): General with the login item awaiting approval, in a sandbox folder without a
// notification server, and with the install location's pop-up open, Updates as a tester, Apps with apps, with one and empty, Apps
// shown after the window opened on General, and About before a move, while it copies,
// with an update and up to date.
import QtQuick
import Zembrot.Pello
import Zembrot.Pello.Test

Settings {
    id: window

    property string variant: "general"

    readonly property var apps: [
        { id: "tally", name: "Tally", accent: "#e0664f", listed: true,
          installed: { version: "2.3.1", source: "pello", managed: true },
          automaticUpdates: true, channel: "stable" },
        { id: "beacon", name: "Beacon", accent: "#d99a1c", listed: true,
          installed: { version: "1.0.4", source: "direct", managed: true },
          automaticUpdates: false, channel: "beta" },
        { id: "notes", name: "Notes", accent: "#888888", listed: false,
          installed: { version: "9.0", source: "store", managed: false } }
    ]
    readonly property var pello: ({ id: "pello", name: "Zembrot", website: "https://zembrot.example",
                                    accent: "#5b54f0", listed: false,
                                    installed: { version: "1.4.0", source: "pello", managed: true } })
    readonly property var cases: ({
        "general": { tab: 0, settings: { launchAtLogin: true, notifications: true } },
        // A copy in a sandbox folder on a desktop without a notification server.
        "general-sandbox": { tab: 0, settings: { launchAtLogin: true, notifications: true },
                             sandboxed: true, loginItem: "unavailable", notifications: "denied" },
        "general-location": { tab: 0, settings: { launchAtLogin: true, notifications: true, installLocation: 3 },
                              openLocation: true },
        "updates": { tab: 1, settings: { automaticUpdates: true, betaChannel: true, alphaChannel: true },
                     account: { id: "u1", name: "Ada Lovelace", email: "ada@example.org", tester: true } },
        "apps": { tab: 2 },
        "apps-one": { tab: 2, apps: [apps[0], apps[2]] },
        "apps-empty": { tab: 2, apps: [apps[2]] },
        "apps-first-show": { tab: 0, later: 2 },
        "about-move": { tab: 3, location: "elsewhere" },
        "about-moving": { tab: 3, location: "elsewhere", pressMove: true },
        "about-available": { tab: 3, pelloPath: "/opt/zembrot-pello",
                             available: { version: "2.1", notes: "Faster checks.\n<b>Not bold</b>\n- A list that stays as written" } },
        "about-current": { tab: 3, pelloPath: "/opt/zembrot-pello", lastCheck: 1718000000 }
    })
    readonly property var shown: cases[variant]

    property SettingsFixture fixture: SettingsFixture {
        location: window.shown.location || "applications"
        pelloPath: window.shown.pelloPath || ""
        loginItem: window.shown.loginItem || "needsApproval"
        notifications: window.shown.notifications || "notDetermined"
        sandboxed: window.shown.sandboxed || false
        holdsMoves: true
        licences: true
        version: "1.4.0"
        Component.onCompleted: {
            const record = Object.assign({}, window.pello)
            if (window.shown.available)
                record.available = window.shown.available
            load(JSON.stringify({
                apps: window.shown.apps || window.apps,
                pello: record,
                account: window.shown.account || null,
                settings: window.shown.settings || {},
                catalog: { fetchedAt: 1718000000, offline: false },
                updates: { checking: false, available: 0, lastCheck: window.shown.lastCheck || null }
            }))
            model.settingsTab = window.shown.tab
        }
    }

    model: fixture.model
    visible: true

    function find(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = find(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    // The later tab comes once the window has shown its first one; the move is pressed
    // once its button is there, and held; the pop-up opens once its button is there.
    onFrameSwapped: {
        if (shown.openLocation) {
            const picker = find(contentItem, "installLocation")
            if (picker && !picker.popup.visible)
                picker.popup.open()
        }
        if (shown.later !== undefined && model.settingsTab !== shown.later)
            model.settingsTab = shown.later
        if (shown.pressMove && fixture.permissionCalls().length === 0) {
            const button = find(contentItem, "aboutMove")
            if (button && button.visible)
                button.clicked()
        }
    }
}
