// The sheet over the window while a sign-in waits for the browser: a spinner, what to do,
// and Cancel. It opens and closes with the account's waiting state; Escape or Cancel
// abandon the sign-in. A sign-in that ends on its own just closes it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Popup {
    id: sheet

    property WindowShell shell
    readonly property bool shown: shell ? shell.signInSheetShown : false

    objectName: "signInSheet"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 380
    modal: true
    focus: true
    padding: 28
    closePolicy: Popup.CloseOnEscape

    onShownChanged: shown ? open() : close()
    Component.onCompleted: if (shown) open()
    // The window closed it (Escape): the same as Cancel while the sign-in still waits.
    onClosed: if (shell) shell.signInSheetClosed()

    Overlay.modal: Rectangle {
        color: Qt.rgba(0, 0, 0, Theme.dark ? 0.35 : 0.18)
    }

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Appearance.reduceMotion ? 0 : 160; easing.type: Easing.OutQuad }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Appearance.reduceMotion ? 0 : 120; easing.type: Easing.OutQuad }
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

    contentItem: ColumnLayout {
        spacing: 16

        Spinner {
            objectName: "sheetSpinner"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            Layout.preferredWidth: 30
            Layout.preferredHeight: 30
            running: sheet.visible
        }
        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.t("signIn.waitingTitle")
            color: Theme.label
            font: Typography.headline
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: Math.min(300, implicitWidth)
            Layout.maximumWidth: 300
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            lineHeight: 1.1
            text: L10n.t("signIn.waitingDetail")
            color: Theme.secondaryLabel
            font: Typography.callout
        }
        CapsuleButton {
            objectName: "sheetCancel"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            kind: "muted"
            size: "regular"
            text: L10n.t("action.cancel")
            onClicked: sheet.shell.cancelSignIn()
        }
    }
}
