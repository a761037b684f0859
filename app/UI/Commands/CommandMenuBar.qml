// The main window's menu bar. Its items show their keys as labels only: the keys
// themselves belong to CommandShortcuts, so that they also work from the Settings window,
// and the Edit menu's text commands' keys to the text field itself. Those commands act on
// the window's focused text field, the one that had the focus before a menu took it.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

MenuBar {
    id: bar

    required property PelloModel model

    property PelloCommands commands: PelloCommands { model: bar.model }
    // The focused text field, kept while a menu has the focus; none elsewhere.
    property Item editor: null

    font: Typography.body

    background: Rectangle {
        implicitHeight: 28
        color: Theme.canvas
        Rectangle {
            anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
            height: 1
            color: Theme.separator
        }
    }

    delegate: MenuBarItem {
        id: title
        leftPadding: 10
        rightPadding: 10
        contentItem: Text {
            text: title.text
            font: title.font
            color: title.highlighted ? "white" : Theme.label
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: 5
            color: title.highlighted ? Theme.accentFill : "transparent"
        }
        // Qt 6.4's bar stays in its popup mode when a menu closes (Esc, a click elsewhere)
        // while the pointer rests on the menu's title: the next title the pointer reaches
        // then opens by itself and the click on it closes it again. The bar takes a
        // disabled title as not under the pointer, so for that moment the title is
        // disabled and the bar leaves popup mode, as it does when the pointer is elsewhere.
        Connections {
            target: title.menu
            function onAboutToHide() {
                if (!title.hovered)
                    return
                title.enabled = false
                Qt.callLater(() => { title.enabled = true })
            }
        }
    }

    Connections {
        target: bar.Window.window
        function onActiveFocusItemChanged() {
            const focused = bar.Window.activeFocusItem
            if (bar.commands.isEditor(focused))
                bar.editor = focused
            else if (!bar.insidePopup(focused))
                bar.editor = null
        }
    }

    function insidePopup(item) {
        for (let up = item; up; up = up.parent) {
            if (up === bar.Overlay.overlay)
                return true
        }
        return false
    }

    Component {
        id: menuComponent

        PelloMenu {
            id: pulldown
            // What the text commands can do is read as the menu opens: nothing changes the
            // text field while its menu is open.
            onAboutToShow: {
                for (let i = 0; i < count; ++i) {
                    const item = itemAt(i)
                    if (item.entry && item.entry.text)
                        item.enabled = bar.commands.applies(item.entry.command, bar.editor)
                }
            }
        }
    }

    Component {
        id: separatorComponent

        PelloMenuSeparator {}
    }

    Component {
        id: itemComponent

        PelloMenuItem {
            property var entry

            objectName: "command." + entry.command
            text: entry.title
            shortcutText: entry.shortcut
            onTriggered: {
                if (entry.text)
                    bar.commands.apply(entry.command, bar.editor)
                else
                    bar.commands.trigger(entry.command)
            }
        }
    }

    // The items are made in the bar, so they are in the scene from the start; adding them
    // to their menu moves them there.
    Component.onCompleted: {
        for (const menu of commands.menus) {
            const pulldown = menuComponent.createObject(bar, { title: menu.title })
            for (const entry of menu.items) {
                pulldown.addItem(entry.separator
                                 ? separatorComponent.createObject(bar)
                                 : itemComponent.createObject(bar, { entry: entry }))
            }
            addMenu(pulldown)
        }
    }
}
