// Where Zembrot lives: in the menu bar or out of sight, read from and written to the
// flow's host. Without a host the menu bar reads as chosen and nothing can be changed.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Row {
    id: choice

    required property OnboardingScreen screen

    spacing: 16

    ChoiceButton {
        objectName: "placeMenuBar"
        text: L10n.t("onboarding.place.menuBar")
        checked: choice.screen.showsInMenuBar
        onClicked: choice.screen.setShowsInMenuBar(true)
    }
    ChoiceButton {
        objectName: "placeHidden"
        text: L10n.t("onboarding.place.hidden")
        checked: !choice.screen.showsInMenuBar
        onClicked: choice.screen.setShowsInMenuBar(false)
    }

    component ChoiceButton: RadioButton {
        id: button
        // The model decides what is chosen; a click only asks it.
        checkable: false
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.selected: checked
        Accessible.onPressAction: button.clicked()
    }
}
