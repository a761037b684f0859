// Where the user stands in the flow: one capsule per step, the current one long and in the
// accent, those before it darker than those after. For accessibility it is one element,
// "Step 1 of 6".
import QtQuick
import Zembrot.Pello

Row {
    id: dots

    property int count: 0
    property int index: 0
    property bool animates: true

    readonly property var rows: OnboardingGeometry.dots(count, index)

    objectName: "onboardingDots"
    spacing: 7
    Accessible.role: Accessible.StaticText
    Accessible.name: OnboardingGeometry.progressLabel(index, count)

    Repeater {
        model: dots.count
        Rectangle {
            required property int index
            readonly property var dot: dots.rows[index] || { width: 7, opacity: 0.22, current: false }
            anchors.verticalCenter: parent.verticalCenter
            width: dot.width
            height: 7
            radius: 3.5
            color: dot.current ? Theme.accent
                 : Qt.rgba(Theme.secondaryLabel.r, Theme.secondaryLabel.g, Theme.secondaryLabel.b,
                           dot.opacity)
            Accessible.ignored: true
            Behavior on width {
                enabled: dots.animates
                NumberAnimation {
                    duration: Design.springDuration(0.55, 0.88)
                    easing: Design.springCurve(0.55, 0.88)
                }
            }
            Behavior on color {
                enabled: dots.animates
                ColorAnimation { duration: 250 }
            }
        }
    }
}
