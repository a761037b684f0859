// An item of a PelloMenu: its title, a check mark when it is a switch that is on, and the
// key that does the same (as a label), highlighted in the accent colour, deep enough that
// its white words read in dark too. In a menu with a
// switch every item keeps the check mark's room, so all titles start at one x.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

MenuItem {
    id: menuItem

    property string shortcutText

    readonly property color ink: highlighted ? "white" : enabled ? Theme.label : Theme.tertiaryLabel
    // Whether any item of the menu is a switch (read again as items come and go).
    readonly property bool checkRoom: {
        if (checkable || !menu)
            return checkable
        for (let i = 0; i < menu.count; ++i) {
            const item = menu.itemAt(i)
            if (item && item.checkable)
                return true
        }
        return false
    }

    height: 26
    leftPadding: 10
    rightPadding: 10
    font: Typography.body
    indicator: null
    arrow: null

    // Qt 6.4's menu items offer an assistive technology no Press at all; a press does what
    // a click does, a switch flipping first.
    Accessible.onPressAction: {
        if (checkable)
            toggle()
        clicked()
    }

    background: Rectangle {
        radius: 5
        color: menuItem.highlighted ? Theme.accentFill : "transparent"
    }
    contentItem: RowLayout {
        spacing: 6

        SymbolGlyph {
            visible: menuItem.checkRoom
            opacity: menuItem.checkable && menuItem.checked ? 1 : 0
            name: "checkmark"
            pixelSize: 13
            color: menuItem.ink
        }
        Text {
            objectName: "menuItemLabel"
            Layout.fillWidth: true
            text: menuItem.text
            font: menuItem.font
            color: menuItem.ink
            elide: Text.ElideRight
        }
        Text {
            visible: menuItem.shortcutText !== ""
            Layout.leftMargin: 18
            text: menuItem.shortcutText
            font: menuItem.font
            color: menuItem.highlighted ? "white"
                                        : menuItem.enabled ? Theme.secondaryLabel : Theme.tertiaryLabel
        }
    }
}
