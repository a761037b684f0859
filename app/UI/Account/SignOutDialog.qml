// Asks before signing out: the title, what happens, then Cancel and the destructive Sign
// Out after it, in that order on every desktop. Closing it by any means only closes it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Dialog {
    id: dialog

    objectName: "signOutDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 340
    modal: true
    focus: true
    padding: 24
    topPadding: 24
    bottomPadding: 20
    closePolicy: Popup.CloseOnEscape
    title: L10n.t("account.signOutTitle")

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.35 : 0.18)
    }
    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Appearance.reduceMotion ? 0 : 140; easing.type: Easing.OutQuad }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Appearance.reduceMotion ? 0 : 100; easing.type: Easing.OutQuad }
    }

    background: Item {
        Shadow {
            anchors.fill: parent
            radius: 14
            blur: 24
            offsetY: 10
            color: Qt.rgba(0, 0, 0, 0.22)
        }
        Rectangle {
            anchors.fill: parent
            radius: 14
            color: Theme.dark ? "#2c2c2e" : "#fbfbfb"
            border.width: 0.5
            border.color: Theme.cardStroke
        }
    }

    header: Item {
        implicitHeight: 0
    }

    contentItem: ColumnLayout {
        spacing: 10

        // Made afresh each time the dialog shows: the software renderer keeps a freed node
        // for a shape that leaves the window and comes back, and the next frame draws from it.
        Loader {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 48
            Layout.preferredHeight: 48
            active: dialog.visible
            sourceComponent: ZembrotMark {
                size: 48
            }
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 4
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: dialog.title
            color: Theme.label
            font: Typography.headline
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.t("account.signOutMessage")
            color: Theme.secondaryLabel
            font: Typography.callout
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    // A row of its own rather than a button box, which orders the buttons by the platform's
    // layout and puts a destructive one first on Linux desktops.
    footer: Item {
        implicitWidth: buttons.implicitWidth
        implicitHeight: buttons.implicitHeight + 22

        Row {
            id: buttons
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10

            CapsuleButton {
                objectName: "signOutCancel"
                kind: "muted"
                size: "regular"
                text: L10n.t("action.cancel")
                onClicked: dialog.reject()
            }
            CapsuleButton {
                objectName: "signOutConfirm"
                kind: "filled"
                size: "regular"
                accent: Design.destructive
                text: L10n.t("account.signOutAction")
                onClicked: dialog.accept()
            }
        }
    }
}
