// The maker's mark whose three bars slide out along the diagonal, one after another, while
// the whole mark grows from 0.85 to full size: the welcome's centre piece.
import QtQuick
import Zembrot.Pello

Item {
    id: mark

    property real size: 124
    property bool appeared: false
    property bool animates: true

    readonly property real unit: size / 32
    readonly property var bars: OnboardingGeometry.markBars(appeared)

    width: size
    height: size
    Accessible.ignored: true
    scale: appeared ? 1 : 0.85
    Behavior on scale {
        enabled: mark.animates
        NumberAnimation {
            duration: Design.springDuration(0.7, 0.75)
            easing: Design.springCurve(0.7, 0.75)
        }
    }

    ZembrotMark {
        anchors.fill: parent
        size: mark.size
        squares: false
    }
    Repeater {
        model: 3
        Rectangle {
            required property int index
            readonly property var bar: mark.bars[index]
            objectName: "bar" + index
            // One value drives the slide and the fade, so both follow the bar's own spring.
            property real position: bar.position
            x: position * mark.unit
            y: position * mark.unit
            width: 11 * mark.unit
            height: 11 * mark.unit
            radius: 3 * mark.unit
            color: Qt.rgba(1, 1, 1, bar.opacity)
            opacity: mark.appeared ? 1 : 0
            antialiasing: true
            Behavior on position {
                enabled: mark.animates
                SequentialAnimation {
                    PauseAnimation { duration: Math.round(mark.bars[index].delay * 1000) }
                    NumberAnimation {
                        duration: Design.springDuration(0.6, 0.65)
                        easing: Design.springCurve(0.6, 0.65)
                    }
                }
            }
            Behavior on opacity {
                enabled: mark.animates
                SequentialAnimation {
                    PauseAnimation { duration: Math.round(mark.bars[index].delay * 1000) }
                    NumberAnimation {
                        duration: Design.springDuration(0.6, 0.65)
                        easing: Design.springCurve(0.6, 0.65)
                    }
                }
            }
        }
    }
}
