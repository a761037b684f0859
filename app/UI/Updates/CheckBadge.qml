// The up-to-date hero's badge: a green disc whose white ring draws itself round from the
// top while the check mark grows in. `drawing` runs from 0 (nothing drawn) to 1.
// Decorative: hidden from assistive technology.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Item {
    id: badge

    property real drawing: 1

    width: 72
    height: 72
    Accessible.ignored: true

    Shadow {
        anchors.fill: parent
        radius: width / 2
        blur: 12
        offsetY: 6
        color: Qt.rgba(Theme.green.r, Theme.green.g, Theme.green.b, 0.3)
    }
    Rectangle {
        anchors.fill: parent
        radius: width / 2
        gradient: Gradient {
            GradientStop { position: 0; color: Qt.rgba(Theme.green.r, Theme.green.g, Theme.green.b, 0.85) }
            GradientStop { position: 1; color: Qt.rgba(0.13, 0.6, 0.35, 1) }
        }
    }
    Shape {
        id: ring
        objectName: "badgeRing"
        anchors.fill: parent
        anchors.margins: 6
        // A zero sweep would still draw its round caps as a dot.
        visible: arc.sweepAngle > 0
        // Shapes draw without antialiasing unless multisampled.
        layer.enabled: visible
        layer.samples: 4
        layer.smooth: true

        ShapePath {
            fillColor: "transparent"
            strokeColor: Qt.rgba(1, 1, 1, 0.55)
            strokeWidth: 3
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                id: arc
                objectName: "badgeArc"
                centerX: ring.width / 2
                centerY: ring.height / 2
                radiusX: ring.width / 2
                radiusY: ring.height / 2
                startAngle: -90
                sweepAngle: 360 * badge.drawing
            }
        }
    }
    SymbolGlyph {
        objectName: "badgeCheck"
        anchors.centerIn: parent
        name: "checkmark"
        color: "white"
        pixelSize: 32
        scale: 0.4 + 0.6 * badge.drawing
        opacity: badge.drawing
    }
}
