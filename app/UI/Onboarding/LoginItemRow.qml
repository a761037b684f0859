// Whether Zembrot opens at login: the flow's own choice, put into effect only when the
// user continues from the step.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Switch {
    id: row

    required property OnboardingScreen screen

    objectName: "loginItemSwitch"
    text: L10n.t("onboarding.place.login")
    // The flow holds the choice; a click only asks it to change.
    checkable: false
    checked: screen.flow ? screen.flow.openAtLogin : true
    onClicked: if (screen.flow) screen.flow.openAtLogin = !screen.flow.openAtLogin
    Accessible.name: text
    Accessible.onToggleAction: row.clicked()
    Accessible.onPressAction: row.clicked()
}
