// The account's initials on a circle in the mark's gradient. Decorative: the name beside
// it is what assistive technology reads.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Item {
    id: avatar

    property string name
    property real size: 68

    width: size
    height: size
    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        // Shapes draw without antialiasing unless multisampled.
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0
                x2: avatar.size; y2: avatar.size
                GradientStop { position: 0; color: Theme.markTop }
                GradientStop { position: 1; color: Theme.markBottom }
            }
            startX: avatar.size / 2; startY: 0
            PathArc { x: avatar.size / 2; y: avatar.size; radiusX: avatar.size / 2; radiusY: avatar.size / 2 }
            PathArc { x: avatar.size / 2; y: 0; radiusX: avatar.size / 2; radiusY: avatar.size / 2 }
        }
    }
    Text {
        objectName: "avatarInitials"
        anchors.centerIn: parent
        text: Design.initials(avatar.name)
        textFormat: Text.PlainText
        color: "white"
        font.family: Typography.family
        font.pixelSize: 0.38 * avatar.size
        font.weight: Font.DemiBold
    }
}
