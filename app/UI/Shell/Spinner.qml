// An indeterminate spinner of twelve ticks, the brightest one stepping round; fills its
// parent's size. With reduced motion it stays still.
import QtQuick
import Zembrot.Pello

Item {
    id: spinner

    property color color: Theme.secondaryLabel
    property bool running: true
    property int step: 0

    implicitWidth: 16
    implicitHeight: 16
    Accessible.ignored: true

    Repeater {
        model: 12
        Rectangle {
            required property int index
            readonly property real side: Math.min(spinner.width, spinner.height)
            x: (spinner.width - width) / 2
            y: (spinner.height - side) / 2
            width: Math.max(1.5, side * 0.09)
            height: side * 0.28
            radius: width / 2
            color: spinner.color
            opacity: 1 - 0.8 * (((spinner.step - index + 12) % 12) / 11)
            transform: Rotation {
                origin.x: width / 2
                origin.y: side / 2
                angle: index * 30
            }
        }
    }

    Timer {
        interval: 80
        repeat: true
        running: spinner.running && spinner.visible && !Appearance.reduceMotion
        onTriggered: spinner.step = (spinner.step + 1) % 12
    }
}
