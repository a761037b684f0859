// An app's menu: Open, Open Website, Show in Files, Roll Back and the per-app switches, in
// the application's one menu style.
// The items are made afresh from the model each time the menu opens: a checkable item
// flips its own state on a click, so a kept item could show a stale switch.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

PelloMenu {
    id: menu

    property var pello: null
    property string appId

    onAboutToShow: rebuild()

    function rebuild() {
        while (count > 0)
            takeItem(0).destroy()
        if (!pello)
            return
        for (const entry of pello.appMenu(appId)) {
            if (entry.separatorBefore && count > 0)
                addItem(separator.createObject(null))
            addItem(item.createObject(null, { entry: entry }))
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
