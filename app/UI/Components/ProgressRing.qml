// Work under way in an action button's place: a faint disc with a ring that fills
// clockwise from the top, or a turning arc while the amount is unknown.
import QtQuick
import QtQuick.Shapes
import Zembrot.Pello

Item {
    id: ring

    property bool hasFraction: false
    property real fraction: 0
    property real diameter: 28
    property string accent: Design.brand
    property string surface: "window"

    readonly property color tint: Design.markColor(accent, surface)
    readonly property real inset: 3
    readonly property real radius: diameter / 2 - inset
    property real shownShare: Design.arcShare(fraction)
    Behavior on shownShare { NumberAnimation { duration: 300; easing.type: Easing.OutQuad } }

    width: diameter
    height: diameter

    Accessible.role: Accessible.ProgressBar
    Accessible.name: hasFraction ? Design.percent(fraction) : L10n.t("progress.installing")

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Qt.rgba(ring.tint.r, ring.tint.g, ring.tint.b,
                       ring.tint.a * (ring.surface === "colour" ? 0.22 : 0.12))
    }

    Shape {
        id: determinate
        objectName: "determinate"
        visible: ring.hasFraction
        anchors.fill: parent
        antialiasing: true

        ShapePath {
            strokeColor: Qt.rgba(ring.tint.r, ring.tint.g, ring.tint.b, ring.tint.a * 0.25)
            strokeWidth: 2.5
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            PathAngleArc {
                centerX: ring.diameter / 2; centerY: ring.diameter / 2
                radiusX: ring.radius; radiusY: ring.radius
                startAngle: -90; sweepAngle: 360
            }
        }
        ShapePath {
            objectName: "arc"
            strokeColor: ring.tint
            strokeWidth: 2.5
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                id: arc
                objectName: "arcPath"
                centerX: ring.diameter / 2; centerY: ring.diameter / 2
                radiusX: ring.radius; radiusY: ring.radius
                startAngle: -90; sweepAngle: 360 * ring.shownShare
            }
        }
    }

    Text {
        visible: ring.hasFraction
        anchors.centerIn: parent
        text: Design.symbol("arrow.down").text
        font.family: Design.symbol("arrow.down").family
        font.pixelSize: Math.round(ring.diameter * 0.5)
        color: ring.tint
    }

    // Our own indeterminate indicator: a quarter arc that keeps turning.
    Shape {
        id: spinner
        objectName: "indeterminate"
        readonly property real size: ring.diameter > 30 ? 16 : 12
        visible: !ring.hasFraction
        anchors.centerIn: parent
        width: size
        height: size
        antialiasing: true
        ShapePath {
            strokeColor: ring.tint
            strokeWidth: 2
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: spinner.size / 2; centerY: spinner.size / 2
                radiusX: spinner.size / 2 - 1; radiusY: spinner.size / 2 - 1
                startAngle: -90; sweepAngle: 270
            }
        }
        RotationAnimator on rotation {
            running: spinner.visible
            from: 0; to: 360
            duration: 900
            loops: Animation.Infinite
        }
    }
}
