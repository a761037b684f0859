// An app's menu: Open, Open Website, Show in Files, Roll Back and the per-app switches, in
// the application's one menu style.
// The items are made afresh from the model each time the menu opens: a checkable item
// flips its own state on a click, so a kept item could show a stale switch. They are made
// and laid out before the menu opens, so that it is placed and sized for them, and they
// belong to the menu's list: made without an owner, the script heap's next collection
// would take them and leave an empty frame.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

PelloMenu {
    id: menu

    property var pello: null
    property string appId

    // Opens at `x`, `y` of `item` with the items the model gives now.
    function show(item, x, y) {
        rebuild()
        contentItem.forceLayout()
        popup(item, x, y)
    }

    function rebuild() {
        while (count > 0)
            takeItem(0).destroy()
        if (!pello)
            return
        for (const entry of pello.appMenu(appId)) {
            if (entry.separatorBefore && count > 0)
                addItem(separator.createObject(contentItem))
            addItem(item.createObject(contentItem, { entry: entry }))
        }
    }

    Component {
        id: separator
        PelloMenuSeparator {}
    }
    Component {
        id: item
        PelloMenuItem {
            property var entry: ({})
            objectName: "menu." + entry.id
            text: entry.title
            enabled: entry.enabled
            checkable: entry.checkable
            checked: entry.checked
            onTriggered: menu.pello.triggerAppMenu(menu.appId, entry.id, checked)
        }
    }
}
