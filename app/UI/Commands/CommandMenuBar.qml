// The main window's menu bar. Its items show their keys as labels only: the keys
// themselves belong to CommandShortcuts, so that they also work from the Settings window.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

MenuBar {
    id: bar

    required property PelloModel model

    property PelloCommands commands: PelloCommands { model: bar.model }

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
            color: title.highlighted ? Theme.accent : "transparent"
        }
    }

    Component {
        id: menuComponent

        PelloMenu {}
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
            onTriggered: bar.commands.trigger(entry.command)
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
