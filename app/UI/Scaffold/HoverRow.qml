// A padded full-width row that lights up under the pointer and runs `action` when
// clicked, both only when it has an action.
import QtQuick
import Zembrot.Pello

Item {
    id: row

    property var action: null
    default property alias content: contentHolder.data
    readonly property bool hasAction: typeof action === "function"
    readonly property bool hovering: hover.hovered

    implicitWidth: contentHolder.childrenRect.width + 36
    implicitHeight: contentHolder.childrenRect.height + 24

    Rectangle {
        objectName: "hoverHighlight"
        anchors.fill: parent
        color: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.035)
        opacity: row.hovering && row.hasAction ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    Item {
        id: contentHolder
        x: 18
        y: 12
        width: Math.max(0, row.width - 36)
        height: Math.max(0, row.height - 24)
    }

    HoverHandler { id: hover }
    TapHandler {
        onTapped: if (row.hasAction) row.action()
    }
}
