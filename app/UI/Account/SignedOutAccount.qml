// The Account screen with nobody signed in: the family's first listed apps around the
// mark, an invitation to sign in, Sign In, and the failure of the last attempt.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

ScreenScroll {
    id: page

    property PelloModel model
    property var account: ({})

    // A build without account features says so instead of offering Sign In.
    readonly property bool signInAvailable: model ? model.signInAvailable : false

    objectName: "signedOutAccount"
    topPadding: 26
    spacing: 28

    header: ScreenHeader {
        title: L10n.t("account.title")
        subtitle: L10n.t("account.subtitle")
    }

    Item {
        Layout.fillWidth: true
        implicitHeight: empty.implicitHeight

        Surface {
            anchors.fill: parent
            cornerRadius: 20
        }
        EmptyStateView {
            id: empty
            objectName: "accountSignedOutState"
            width: parent.width
            // Without sign-in the reason is the message: the page's title isn't said again.
            title: page.signInAvailable ? L10n.t("account.signedOut.title")
                                        : L10n.t("account.signInUnavailable")
            detail: page.signInAvailable ? L10n.t("account.signedOut.detail") : ""
            apps: page.account.apps || []
            actions: ColumnLayout {
                spacing: 10

                // Never disabled: while a sign-in runs, its sheet covers the window.
                CapsuleButton {
                    objectName: "accountSignIn"
                    visible: page.signInAvailable
                    Layout.alignment: Qt.AlignHCenter
                    kind: "filled"
                    size: "large"
                    text: L10n.t("action.signIn")
                    onClicked: page.model.signIn()
                }
                Text {
                    objectName: "accountSignInFailed"
                    Layout.alignment: Qt.AlignHCenter
                    visible: page.account.signInFailed === true
                    text: L10n.t("error.signInFailed")
                    color: Theme.orangeText
                    font: Typography.callout
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
