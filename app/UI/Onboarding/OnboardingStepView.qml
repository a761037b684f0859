// One step of the first run on the shared layout: its picture, title and detail, and its
// actions: the step's own control (where it has one), the main button, and the pill with
// its link. Built afresh each time its step shows, so its pictures play their entrance
// again. It slides in from the side the flow moved to and out the other way, or fades
// with reduced motion.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Item {
    id: stepView

    required property OnboardingScreen screen
    required property string step
    property bool animates: true
    // The step on screen; a leaving one keeps still and answers no keys.
    property bool active: true

    readonly property var page: screen.pages[step] || ({})
    readonly property Onboarding flow: screen.flow
    readonly property alias primaryButton: primary

    objectName: active ? "onboardingStep" : "onboardingStepLeaving"

    function enter(forward) {
        if (animates) shift.x = forward ? 60 : -60
        opacity = 0
        entering.start()
    }
    function leave(forward) {
        active = false
        leaving.toX = animates ? (forward ? -60 : 60) : 0
        leaving.start()
    }

    transform: Translate { id: shift }

    ParallelAnimation {
        id: entering
        NumberAnimation {
            target: shift; property: "x"; to: 0
            duration: OnboardingGeometry.stepDuration(stepView.animates)
            easing: OnboardingGeometry.stepEasing(stepView.animates)
        }
        NumberAnimation {
            target: stepView; property: "opacity"; to: 1
            duration: OnboardingGeometry.stepDuration(stepView.animates)
            easing: OnboardingGeometry.stepEasing(stepView.animates)
        }
    }
    ParallelAnimation {
        id: leaving
        property real toX: 0
        NumberAnimation {
            target: shift; property: "x"; to: leaving.toX
            duration: OnboardingGeometry.stepDuration(stepView.animates)
            easing: OnboardingGeometry.stepEasing(stepView.animates)
        }
        NumberAnimation {
            target: stepView; property: "opacity"; to: 0
            duration: OnboardingGeometry.stepDuration(stepView.animates)
            easing: OnboardingGeometry.stepEasing(stepView.animates)
        }
        onFinished: stepView.destroy()
    }

    StepLayout {
        id: layout
        anchors.fill: parent
        title: stepView.page.title
        detail: stepView.page.detail
        titleSize: stepView.page.titleSize
        illustrationHeight: stepView.page.illustrationHeight
        illustration: {
            switch (stepView.step) {
            case "welcome": return welcomePicture
            case "move": return movePicture
            case "updates": return placePicture
            case "notifications": return notificationPicture
            case "account": return accountPicture
            case "done": return donePicture
            default: return null
            }
        }

        Loader {
            id: control
            anchors.horizontalCenter: parent.horizontalCenter
            active: sourceComponent !== null
            visible: active
            sourceComponent: {
                switch (stepView.step) {
                case "updates": return loginRow
                case "notifications": return notificationChoice
                case "done": return checklist
                default: return null
                }
            }
        }
        PrimaryButton {
            id: primary
            anchors.horizontalCenter: parent.horizontalCenter
            text: stepView.page.primaryTitle
            busy: stepView.page.busy
            active: stepView.active
            onClicked: if (stepView.active) stepView.screen.primary()
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 10
            // By the pill's own opacity: its `visible` reads false while this row is hidden.
            visible: pill.opacity > 0
            StatusPill {
                id: pill
                anchors.verticalCenter: parent.verticalCenter
                kind: stepView.page.pill.kind || ""
                text: stepView.page.pill.text || ""
                animates: stepView.animates
            }
            AbstractButton {
                id: link
                objectName: "onboardingPillLink"
                anchors.verticalCenter: parent.verticalCenter
                visible: stepView.page.pillLink !== ""
                text: stepView.page.pillLink
                hoverEnabled: true
                padding: 0
                Accessible.role: Accessible.Link
                Accessible.name: text
                Accessible.onPressAction: link.clicked()
                background: null
                contentItem: Text {
                    text: link.text
                    textFormat: Text.PlainText
                    color: Theme.accentText
                    font.family: Typography.family
                    font.pixelSize: Typography.callout.pixelSize
                    font.underline: link.hovered
                    Accessible.ignored: true
                }
                HoverHandler { cursorShape: Qt.PointingHandCursor }
                FocusRing {
                    shapeRadius: 4
                }
                onClicked: stepView.screen.openLoginItems()
            }
        }
    }

    Component {
        id: welcomePicture
        WelcomeHero {
            apps: stepView.screen.welcomeApps
            animates: stepView.animates
        }
    }
    Component {
        id: movePicture
        MoveIllustration {
            onboarding: stepView.flow
            moving: stepView.flow ? stepView.flow.moving : false
            folder: SystemIcons.source("folder")
            animates: stepView.animates
        }
    }
    Component {
        id: placePicture
        PlaceChoice { onboarding: stepView.flow }
    }
    Component {
        id: notificationPicture
        NotificationIllustration {
            app: stepView.screen.notificationApp
            others: stepView.screen.notificationOthers
            everything: stepView.flow ? stepView.flow.notifiesInstalledUpdates : true
            allowed: stepView.flow ? stepView.flow.notifications === "allowed" : false
            animates: stepView.animates
        }
    }
    Component {
        id: accountPicture
        AccountIllustration {
            apps: stepView.screen.accountApps
            signedIn: stepView.screen.signedIn
            animates: stepView.animates
        }
    }
    Component {
        id: donePicture
        DoneIllustration { animates: stepView.animates }
    }
    Component {
        id: loginRow
        LoginItemRow {
            onboarding: stepView.flow
            reason: stepView.page.loginItemReason || ""
        }
    }
    Component {
        id: notificationChoice
        NotificationChoice { onboarding: stepView.flow }
    }
    Component {
        id: checklist
        DoneChecklist {
            items: stepView.screen.checklist
            animates: stepView.animates
        }
    }
}
