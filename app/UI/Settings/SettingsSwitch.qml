// The settings' on/off switch: an accent track with a white knob. A press from assistive
// technology toggles it like a click.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Switch {
    id: toggle

    padding: 0
    implicitWidth: indicator.implicitWidth
    implicitHeight: indicator.implicitHeight
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.45

    Accessible.role: Accessible.CheckBox
    Accessible.checkable: true
    Accessible.checked: checked
    // Qt's own switch ignores these actions; they do what a click does.
    Accessible.onPressAction: { toggle.toggle(); toggle.toggled() }
    Accessible.onToggleAction: { toggle.toggle(); toggle.toggled() }

    indicator: Rectangle {
        x: (toggle.width - width) / 2
        y: (toggle.height - height) / 2
        implicitWidth: 38
        implicitHeight: 22
        radius: height / 2
        color: toggle.checked ? Theme.accent : Qt.alpha(Theme.label, Theme.dark ? 0.22 : 0.16)
        Behavior on color { ColorAnimation { duration: Appearance.reduceMotion ? 0 : 120 } }

        FocusRing {
            control: toggle
            shapeRadius: parent.radius
        }

        Rectangle {
            x: toggle.checked ? parent.width - width - 2 : 2
            anchors.verticalCenter: parent.verticalCenter
            width: 18
            height: 18
            radius: 9
            color: "white"
            Behavior on x {
                NumberAnimation { duration: Appearance.reduceMotion ? 0 : 120; easing.type: Easing.OutQuad }
            }
        }
    }
    contentItem: null
}
