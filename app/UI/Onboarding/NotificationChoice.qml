// How much Zembrot tells: everything, or only what needs the user, read from and written
// to the flow's host. Without a host everything reads as chosen and nothing can be changed.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Row {
    id: choice

    required property OnboardingScreen screen

    spacing: 16

    ChoiceButton {
        objectName: "notifyEverything"
        text: L10n.t("onboarding.notifications.everything")
        checked: choice.screen.notifiesInstalledUpdates
        onClicked: choice.screen.setNotifiesInstalledUpdates(true)
    }
    ChoiceButton {
        objectName: "notifyNeeded"
        text: L10n.t("onboarding.notifications.needed")
        checked: !choice.screen.notifiesInstalledUpdates
        onClicked: choice.screen.setNotifiesInstalledUpdates(false)
    }

    component ChoiceButton: RadioButton {
        id: button
        checkable: false
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.selected: checked
        Accessible.onPressAction: button.clicked()
    }
}
