// The strip over the top of an app's page: Back, and once the hero has scrolled away the
// app's small icon and name in the middle and its action at the trailing end. Until then
// the strip is see-through, so the hero's wash shows under it, and the hidden parts take
// no clicks and say nothing to assistive technologies, though they keep their places.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Item {
    id: bar

    property var app: ({})          // AppPageModel.app; empty shows Back alone
    property PelloModel pello
    property bool compact: false

    readonly property bool showsApp: app.id !== undefined
    readonly property alias action: action
    readonly property real shown: compact ? 1 : 0
    // The edges of the page's content column, which Back's chevron and the action keep to.
    readonly property real columnLeft: (width - Math.min(width, Theme.column)) / 2 + Theme.margin
    readonly property real columnRight: width - columnLeft

    signal back()

    height: 52

    // The canvas and the rule under it, only once compact.
    Rectangle {
        objectName: "barCanvas"
        anchors.fill: parent
        color: Theme.canvas
        opacity: bar.shown
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: 200; easing: Design.easeOut() } }
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.separator
        }
    }

    // Holds the clicks that fall on the strip, so none reaches the page under it.
    MouseArea {
        anchors.fill: parent
        enabled: bar.compact
        acceptedButtons: Qt.LeftButton
    }

    AbstractButton {
        id: backButton
        objectName: "appPageBack"
        x: bar.columnLeft - leftPadding
        anchors.verticalCenter: parent.verticalCenter
        hoverEnabled: true
        text: L10n.t("action.back")
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: clicked()
        leftPadding: 4
        rightPadding: 10
        topPadding: 4
        bottomPadding: 4
        FocusRing {
            shapeRadius: 7
        }
        // A veil of the canvas under the words, so they read on any app's wash.
        background: Rectangle {
            radius: 7
            color: Qt.rgba(Theme.canvas.r, Theme.canvas.g, Theme.canvas.b, 0.72)
            Rectangle {
                anchors.fill: parent
                radius: parent.radius
                color: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, backButton.hovered ? 0.06 : 0)
            }
        }
        contentItem: Row {
            spacing: 2
            SymbolGlyph {
                anchors.verticalCenter: parent.verticalCenter
                name: "chevron.left"
                pixelSize: 20
                color: Theme.accent
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: backButton.text
                color: Theme.accentText
                font: Typography.body
            }
        }
        onClicked: bar.back()
    }

    Row {
        id: title
        objectName: "barTitle"
        readonly property real room: bar.width - 2 * (Math.max(backButton.x + backButton.width,
                                                                bar.width - action.x) + 12)
        anchors.centerIn: parent
        spacing: 8
        visible: bar.showsApp && opacity > 0
        opacity: bar.shown
        enabled: bar.compact
        Accessible.ignored: !bar.compact
        Behavior on opacity { NumberAnimation { duration: 200; easing: Design.easeOut() } }

        AppIconView {
            anchors.verticalCenter: parent.verticalCenter
            name: bar.app.name ?? ""
            accent: bar.app.accent ?? ""
            iconUrl: bar.app.iconUrl ?? ""
            size: 22
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, Math.max(0, title.room - 30))
            text: bar.app.name ?? ""
            textFormat: Text.PlainText
            elide: Text.ElideRight
            color: Theme.label
            font: Typography.headline
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !bar.compact
        }
    }

    ActionButton {
        id: action
        objectName: "barAction"
        x: bar.columnRight - width
        anchors.verticalCenter: parent.verticalCenter
        visible: bar.showsApp && opacity > 0
        opacity: bar.shown
        enabled: bar.compact
        Accessible.ignored: !bar.compact
        Behavior on opacity { NumberAnimation { duration: 200; easing: Design.easeOut() } }
        action: bar.app.action ?? Design.action("get")
        accent: bar.app.accent ?? ""
        size: "small"
        surface: "window"
        onPerformed: bar.pello.perform(bar.app.action, bar.app.id)
    }
}
