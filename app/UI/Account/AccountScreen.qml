// The Account screen: who is signed in, with Sign Out; or an invitation to sign in, which
// starts the sign-in through the model, and the failure of the last attempt.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

ScreenScroll {
    id: page

    property PelloModel model
    property WindowShell shell

    readonly property bool signedIn: model ? model.snapshot.signedIn === true : false

    objectName: "accountScreen"
    topPadding: 26
    spacing: 22

    header: ScreenHeader {
        title: L10n.t("account.title")
        subtitle: L10n.t("account.subtitle")
    }

    GroupCard {
        visible: page.signedIn
        Layout.fillWidth: true
        Layout.topMargin: 4

        RowLayout {
            Layout.fillWidth: true
            Layout.margins: 18
            spacing: 14

            SymbolGlyph {
                name: "person.crop.circle"
                pixelSize: 44
                color: Theme.accent
            }
            Text {
                Layout.fillWidth: true
                text: L10n.f("signIn.signedInAs", [page.model ? (page.model.signedInName || page.model.snapshot.accountName) : ""])
                elide: Text.ElideRight
                color: Theme.label
                font.family: Typography.family
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            CapsuleButton {
                kind: "muted"
                text: L10n.t("account.signOut")
                onClicked: page.model.signOut()
            }
        }
    }

    GroupCard {
        visible: !page.signedIn
        Layout.fillWidth: true
        Layout.topMargin: 4

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 32
            spacing: 12

            ZembrotMark {
                Layout.alignment: Qt.AlignHCenter
                size: 64
            }
            Text {
                Layout.fillWidth: true
                Layout.topMargin: 6
                horizontalAlignment: Text.AlignHCenter
                text: L10n.t("account.signedOut.title")
                wrapMode: Text.Wrap
                color: Theme.label
                font.family: Typography.family
                font.pixelSize: Typography.title2.pixelSize
                font.bold: true
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: 380
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: L10n.t("account.signedOut.detail")
                wrapMode: Text.Wrap
                color: Theme.secondaryLabel
                font: Typography.body
            }
            CapsuleButton {
                objectName: "accountSignIn"
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 8
                kind: "filled"
                size: "large"
                text: L10n.t("action.signIn")
                onClicked: page.model.signIn()
            }
            ErrorCallout {
                objectName: "accountSignInFailed"
                visible: page.shell ? page.shell.signInFailed : false
                Layout.alignment: Qt.AlignHCenter
                Layout.topMargin: 6
                message: L10n.t("error.signInFailed")
            }
        }
    }
}
