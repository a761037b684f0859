// The Account screen: the profile of the account the engine reports; while a fresh
// sign-in waits for the engine, that the account is loading; otherwise an invitation to
// sign in. It follows the account model and the snapshot by itself.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: screen

    property PelloModel model
    property WindowShell shell

    readonly property string accountState: settings.account.state || "signedOut"

    objectName: "accountScreen"

    SettingsShell {
        id: settings
        model: screen.model
    }

    Loader {
        anchors.fill: parent
        sourceComponent: screen.accountState === "signedIn" ? signedIn
                       : screen.accountState === "waiting" ? waiting
                       : signedOut
    }

    Component {
        id: signedIn
        SignedInAccount {
            model: screen.model
            account: settings.account
        }
    }
    Component {
        id: signedOut
        SignedOutAccount {
            model: screen.model
            account: settings.account
        }
    }
    Component {
        id: waiting
        Item {
            objectName: "accountWaiting"

            ScreenBackdrop {
                anchors.fill: parent
                tint: Theme.accent
            }
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 10

                Spinner {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 22
                    Layout.preferredHeight: 22
                }
                Text {
                    Layout.alignment: Qt.AlignHCenter
                    text: L10n.t("account.devices.loading")
                    color: Theme.secondaryLabel
                    font: Typography.body
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
