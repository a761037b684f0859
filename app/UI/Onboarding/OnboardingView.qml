// The first run: one step at a time over the moving backdrop, with the footer under it.
// The flow lives in the central model, so it survives this view; each step change brings
// the new step in from the side the flow moved to. The flow reads the system again when
// the view first shows and each time the application becomes active, so what the user
// changed elsewhere (login items, notifications, a move) shows on coming back.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: view

    property PelloModel model

    readonly property Onboarding flow: screen.flow
    // Whether the pictures and transitions may move; every part below reads this.
    readonly property bool onboardingAnimates: flow !== null && flow.animates
                                              && !Appearance.reduceMotion
    readonly property alias currentStep: stepArea.current

    objectName: "onboardingView"

    OnboardingScreen {
        id: screen
        model: view.model
    }

    OnboardingBackdrop {
        anchors.fill: parent
        step: view.flow ? view.flow.stepName : "welcome"
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            id: stepArea
            Layout.fillWidth: true
            Layout.fillHeight: true

            property Item current: null

            function show(animated) {
                if (!view.flow) return
                const old = current
                const entering = stepComponent.createObject(stepArea, {
                    screen: screen,
                    step: view.flow.stepName,
                    animates: view.onboardingAnimates
                })
                current = entering
                if (!old) return
                if (animated) {
                    old.leave(view.flow.forward)
                    entering.enter(view.flow.forward)
                } else {
                    old.destroy()
                }
            }
        }
        OnboardingFooter {
            objectName: "onboardingFooter"
            Layout.fillWidth: true
            screen: screen
            animates: view.onboardingAnimates
        }
    }

    Component {
        id: stepComponent
        OnboardingStepView {
            width: stepArea.width
            height: stepArea.height
        }
    }

    Connections {
        target: view.flow
        function onStepChanged() { stepArea.show(true) }
    }
    Connections {
        target: Qt.application
        function onStateChanged(state) {
            if (state === Qt.ApplicationActive) screen.refresh()
        }
    }
    Component.onCompleted: {
        stepArea.show(false)
        screen.refresh()
    }
}
