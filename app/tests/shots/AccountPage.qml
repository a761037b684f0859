// The Account screen at the main window's detail width, in one situation (the `variant`):
// signed out after a failed sign-in, signed in, and signed in with the sign-out dialog open.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello
import Zembrot.Pello.Test

ApplicationWindow {
    id: window

    property string variant: "signed-in"

    width: 820
    height: 560
    visible: true
    color: Theme.canvas
    title: "account"

    SettingsFixture {
        id: fixture
        Component.onCompleted: {
            load(JSON.stringify({
                apps: [
                    { id: "tally", name: "Tally", accent: "#e0664f", listed: true },
                    { id: "quill", name: "Quill", accent: "#2d8a6e", listed: true },
                    { id: "beacon", name: "Beacon", accent: "#d99a1c", listed: true },
                    { id: "ledger", name: "Ledger", accent: "#3a6ee8", listed: true },
                    { id: "prism", name: "Prism", accent: "#a84fd6", listed: true }
                ],
                account: window.variant === "signed-out-failed" ? null
                         : { id: "u1", name: "Ada Lovelace", email: "ada.lovelace@example.org" }
            }))
            if (window.variant === "signed-out-failed")
                failSignIn()
        }
    }

    AccountScreen {
        id: screen
        anchors.fill: parent
        model: fixture.model
    }

    onFrameSwapped: {
        if (variant !== "sign-out-dialog")
            return
        const dialog = findDialog(screen)
        if (dialog && !dialog.opened)
            dialog.open()
    }

    // Popups are among an item's data, not its visual children.
    function findDialog(item) {
        if (item.objectName === "signOutDialog")
            return item
        const inside = item.data || []
        for (let i = 0; i < inside.length; ++i) {
            const found = findDialog(inside[i])
            if (found)
                return found
        }
        return null
    }
}
