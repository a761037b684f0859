// A step's main action: a large accent capsule at least 220 wide, its white title on the
// accent's fill that holds it. While busy its title
// gives way to a spinner (keeping its place, so the button keeps its size) and it takes no
// clicks and no Return. Return and Enter press it while its step is the current one.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

AbstractButton {
    id: control

    property bool busy: false
    // Only the step on screen answers the keys; the one leaving keeps still.
    property bool active: true

    objectName: "onboardingPrimary"
    enabled: !busy
    hoverEnabled: true
    padding: 0
    implicitWidth: Math.max(220, label.implicitWidth + 48)
    implicitHeight: 40

    Accessible.role: Accessible.Button
    Accessible.name: text
    // Qt 6.4's Controls leave an assistive technology's Press unanswered.
    Accessible.onPressAction: if (enabled) control.clicked()

    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: control.enabled && control.active
        onActivated: control.clicked()
    }

    FocusRing {
        shapeRadius: height / 2
    }

    background: Rectangle {
        radius: height / 2
        color: control.pressed ? Qt.darker(Theme.accentFill, 1.1)
             : control.hovered ? Qt.lighter(Theme.accentFill, 1.08) : Theme.accentFill
        opacity: control.busy ? 0.75 : 1
    }
    contentItem: Item {
        Text {
            id: label
            anchors.centerIn: parent
            text: control.text
            textFormat: Text.PlainText
            opacity: control.busy ? 0 : 1
            color: "white"
            font.family: Typography.family
            font.pixelSize: 15
            font.weight: Font.DemiBold
            Accessible.ignored: true
        }
        Spinner {
            anchors.centerIn: parent
            width: 16
            height: 16
            visible: control.busy
            color: "white"
        }
    }
}
