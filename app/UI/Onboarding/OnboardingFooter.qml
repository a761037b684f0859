// Under the step area: Back (Ctrl+[ and the platform's Back key), the progress dots, and
// the step's right-hand button (Skip Setup, Not Now, Sign In Later). A button that doesn't
// apply is invisible and disabled but keeps its place.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: footer

    required property OnboardingScreen screen
    property bool animates: true

    readonly property Onboarding flow: screen.flow
    readonly property bool canGoBack: flow ? flow.canGoBack : false
    readonly property bool showsSkip: screen.footer.showsSkip === true

    implicitHeight: row.implicitHeight + 22

    Shortcut {
        sequences: ["Ctrl+[", StandardKey.Back]
        enabled: footer.canGoBack
        onActivated: footer.flow.back()
    }

    RowLayout {
        id: row
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.leftMargin: 28
        anchors.rightMargin: 28

        FooterButton {
            objectName: "onboardingBack"
            Layout.preferredWidth: 110
            text: L10n.t("action.back")
            shown: footer.canGoBack
            onClicked: footer.flow.back()
        }
        Item { Layout.fillWidth: true }
        ProgressDots {
            count: footer.flow ? footer.flow.stepCount : 0
            index: footer.flow ? footer.flow.stepIndex : 0
            animates: footer.animates
        }
        Item { Layout.fillWidth: true }
        FooterButton {
            objectName: "onboardingSkip"
            Layout.preferredWidth: 110
            trailing: true
            text: footer.screen.footer.title || ""
            shown: footer.showsSkip
            onClicked: footer.screen.skip()
        }
    }

    component FooterButton: AbstractButton {
        id: button

        property bool shown: true
        property bool trailing: false

        enabled: shown
        opacity: shown ? 1 : 0
        hoverEnabled: true
        padding: 0
        implicitHeight: label.implicitHeight + 8
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.ignored: !shown
        Accessible.onPressAction: if (enabled) button.clicked()
        background: null
        contentItem: Item {
            Text {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                anchors.left: button.trailing ? undefined : parent.left
                anchors.right: button.trailing ? parent.right : undefined
                text: button.text
                textFormat: Text.PlainText
                color: button.hovered ? Theme.label : Theme.secondaryLabel
                font.family: Typography.family
                font.pixelSize: Typography.body.pixelSize
                Accessible.ignored: true
            }
            // Around the words, not the slot the button keeps.
            Item {
                x: label.x - 6
                y: label.y - 2
                width: label.implicitWidth + 12
                height: label.implicitHeight + 4
                FocusRing {
                    control: button
                    shapeRadius: 6
                }
            }
        }
    }
}
