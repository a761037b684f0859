// The tile an app shows until its icon arrives, or when it has none: the app's initial on
// a gradient of its accent colour, with a margin of a tenth of the size all round for the
// tile's shadow.
import QtQuick
import Zembrot.Pello

Item {
    id: tile

    property string name
    property string accent
    property real size: 64

    readonly property real side: 0.8 * size
    readonly property real corner: 0.225 * side
    readonly property var colors: Icons.tileColors(accent)

    width: size
    height: size
    Accessible.ignored: true

    Shadow {
        anchors.centerIn: parent
        width: tile.side
        height: tile.side
        radius: tile.corner
        blur: 0.03 * tile.side
        offsetY: 0.02 * tile.side
        color: Qt.rgba(0, 0, 0, 0.18)
    }

    Item {
        id: face
        anchors.centerIn: parent
        width: tile.side
        height: tile.side

        Rectangle {
            anchors.fill: parent
            radius: tile.corner
            gradient: Gradient {
                GradientStop { position: 0; color: tile.colors.top }
                GradientStop { position: 1; color: tile.colors.bottom }
            }
        }
        // A sheen over the upper half.
        Rectangle {
            anchors.fill: parent
            radius: tile.corner
            gradient: Gradient {
                GradientStop { position: 0; color: Qt.rgba(1, 1, 1, 0.22) }
                GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0) }
                GradientStop { position: 1; color: Qt.rgba(1, 1, 1, 0) }
            }
        }
        Text {
            id: shade
            anchors.centerIn: parent
            anchors.verticalCenterOffset: 0.012 * tile.side
            text: initial.text
            font: initial.font
            color: tile.colors.shade
        }
        Text {
            id: initial
            objectName: "initial"
            anchors.centerIn: parent
            text: Icons.initialFor(tile.name)
            font.family: Typography.family
            font.weight: Font.DemiBold
            font.pixelSize: Math.max(1, 0.52 * tile.side)
            color: "white"
        }
        Rectangle {
            anchors.fill: parent
            radius: tile.corner
            color: "transparent"
            border.color: Qt.rgba(1, 1, 1, 0.18)
            border.width: Math.max(0.5, 0.006 * tile.side)
        }
    }
}
