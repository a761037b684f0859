// The first-run flow's welcome: the maker's mark over a soft wash of the brand colour,
// what Zembrot does, Get Started, which completes the welcome through the model, and
// Sign In, which starts a sign-in through it.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: onboarding

    property PelloModel model

    objectName: "onboardingView"

    Aurora {
        anchors.fill: parent
        accent: Design.brand
        style: "wash"
    }
    Grain {
        anchors.fill: parent
        opacity: 0.08
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 80, 520)
        spacing: 0

        ZembrotMark {
            Layout.alignment: Qt.AlignHCenter
            size: 104
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 30
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.t("welcome.title")
            color: Theme.label
            font.family: Typography.family
            font.pixelSize: 34
            font.bold: true
            font.letterSpacing: -0.6
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            Layout.fillWidth: true
            Layout.topMargin: 10
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: L10n.t("welcome.subtitle")
            color: Theme.secondaryLabel
            font: Typography.title2
        }
        CapsuleButton {
            objectName: "getStarted"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 34
            Layout.preferredWidth: Math.max(implicitWidth, 200)
            kind: "filled"
            size: "large"
            text: L10n.t("action.getStarted")
            onClicked: onboarding.model.completeWelcome()
        }
        // Signing in now is offered too, where the build has accounts; the sign-in sheet
        // shows over this page.
        AbstractButton {
            id: signIn
            objectName: "welcomeSignIn"
            visible: onboarding.model ? onboarding.model.signInAvailable : false
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 14
            hoverEnabled: true
            text: L10n.t("action.signIn")
            Accessible.role: Accessible.Button
            Accessible.name: text
            background: null
            contentItem: Text {
                text: signIn.text
                color: Theme.accent
                font.family: Typography.family
                font.pixelSize: Typography.body.pixelSize
                font.weight: Font.Medium
                font.underline: signIn.hovered
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
            onClicked: onboarding.model.signIn()
        }
    }
}
