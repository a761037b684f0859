// The Account screen with an account: the avatar, the name and e-mail, Manage Account, and
// Sign Out… behind a confirmation. Names and e-mail addresses are shown as plain text.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

ScreenScroll {
    id: page

    property PelloModel model
    property var account: ({})
    readonly property alias signOutDialog: dialog

    objectName: "signedInAccount"
    topPadding: 26
    spacing: 28

    header: ScreenHeader {
        title: L10n.t("account.title")
        subtitle: L10n.t("account.subtitle")
    }

    Item {
        objectName: "accountProfile"
        Layout.fillWidth: true
        implicitHeight: profile.implicitHeight + 40

        Surface {
            anchors.fill: parent
            cornerRadius: 20
        }
        RowLayout {
            id: profile
            anchors { fill: parent; margins: 20 }
            spacing: 18

            Item {
                implicitWidth: 68
                implicitHeight: 68
                Shadow {
                    anchors.fill: parent
                    radius: 34
                    blur: 10
                    offsetY: 5
                    color: Qt.alpha(Theme.accent, 0.3)
                }
                Avatar {
                    name: page.account.name || ""
                    size: 68
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.rightMargin: 12
                spacing: 3

                Text {
                    objectName: "accountName"
                    Layout.fillWidth: true
                    text: page.account.name || ""
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    color: Theme.label
                    font.family: Typography.title2.family
                    font.pixelSize: Typography.title2.pixelSize
                    font.bold: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                TextEdit {
                    objectName: "accountEmail"
                    Layout.fillWidth: true
                    text: page.account.email || ""
                    textFormat: TextEdit.PlainText
                    readOnly: true
                    selectByMouse: true
                    wrapMode: TextEdit.NoWrap
                    clip: true
                    color: Theme.secondaryLabel
                    selectionColor: Qt.alpha(Theme.accent, 0.35)
                    selectedTextColor: Theme.label
                    font: Typography.body
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            CapsuleButton {
                objectName: "accountManage"
                kind: "tinted"
                size: "regular"
                text: L10n.t("account.manage")
                onClicked: page.model.openAccountPage()
            }
            CapsuleButton {
                objectName: "accountSignOut"
                kind: "tinted"
                size: "regular"
                text: L10n.t("account.signOut")
                onClicked: dialog.open()
            }
        }
    }

    SignOutDialog {
        id: dialog
        onAccepted: page.model.signOut()
    }
}
