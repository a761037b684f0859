// One failure in an orange-tinted box: a warning symbol, the selectable message, an
// optional link copying the technical details, and an optional recovery button.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: callout

    property string message
    property var actionTitle: undefined   // a string, or undefined for none
    property var action: undefined        // a function, or undefined for none
    property var details: undefined       // a string, or undefined for none

    readonly property bool hasDetails: typeof details === "string"
    readonly property bool hasAction: typeof actionTitle === "string" && typeof action === "function"

    implicitWidth: row.implicitWidth + 32
    implicitHeight: row.implicitHeight + 24

    Accessible.role: Accessible.StaticText
    Accessible.name: message

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.1)
        border.width: 0.5
        border.color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.25)
    }

    RowLayout {
        id: row
        x: 16
        y: 12
        width: callout.width - 32
        spacing: 12

        SymbolGlyph {
            name: "exclamationmark.triangle.fill"
            color: Theme.orange
            pixelSize: Typography.title3.pixelSize
            Layout.alignment: Qt.AlignVCenter
        }
        TextEdit {
            id: messageText
            objectName: "calloutMessage"
            Layout.fillWidth: true
            Layout.minimumWidth: 40
            Layout.alignment: Qt.AlignVCenter
            text: callout.message
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            color: Theme.label
            selectionColor: Theme.accentFill
            font: Typography.callout
        }
        Item { Layout.minimumWidth: 8; Layout.preferredWidth: 8 }
        AbstractButton {
            id: copyLink
            objectName: "calloutCopyDetails"
            visible: callout.hasDetails
            Layout.alignment: Qt.AlignVCenter
            hoverEnabled: true
            text: L10n.t("action.copyDetails")
            Accessible.role: Accessible.Link
            Accessible.name: text
            Accessible.onPressAction: clicked()
            contentItem: Text {
                text: copyLink.text
                font.family: Typography.callout.family
                font.pixelSize: Typography.callout.pixelSize
                font.underline: copyLink.hovered
                color: Theme.accentText
            }
            background: null
            onClicked: Scaffold.copyText(callout.details)
            FocusRing {
                shapeRadius: 4
            }
        }
        CapsuleButton {
            objectName: "calloutAction"
            visible: callout.hasAction
            Layout.alignment: Qt.AlignVCenter
            text: callout.hasAction ? callout.actionTitle : ""
            kind: "tinted"
            size: "regular"
            surface: "window"
            accent: "#e5770b"
            onClicked: callout.action()
        }
    }
}
