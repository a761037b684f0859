// The main window's menu bar. Its items show their keys as labels only: the keys
// themselves belong to CommandShortcuts, so that they also work from the Settings window.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

MenuBar {
    id: bar

    required property PelloModel model

    property PelloCommands commands: PelloCommands { model: bar.model }

    font: Typography.body

    Component {
        id: menuComponent
        Menu {}
    }

    Component {
        id: separatorComponent
        MenuSeparator {}
    }

    Component {
        id: itemComponent

        MenuItem {
            id: menuItem

            property var entry

            objectName: "command." + entry.command
            text: entry.title
            onTriggered: bar.commands.trigger(entry.command)

            contentItem: RowLayout {
                spacing: 24

                Text {
                    Layout.fillWidth: true
                    text: menuItem.text
                    font: menuItem.font
                    color: menuItem.enabled ? Theme.label : Theme.tertiaryLabel
                    elide: Text.ElideRight
                }
                Text {
                    text: menuItem.entry.shortcut
                    font: menuItem.font
                    color: Theme.secondaryLabel
                }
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
