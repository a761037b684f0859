// The card background: the card fill with a tight and a soft shadow below it and a thin
// border inside its edge. Put it behind the content it belongs to; the content casts no
// shadow of its own.
import QtQuick
import Zembrot.Pello

Item {
    id: surface

    property real cornerRadius: 18

    Accessible.ignored: true

    Shadow {
        anchors.fill: parent
        radius: surface.cornerRadius
        blur: 0.5
        offsetY: 0.5
        color: Qt.rgba(0, 0, 0, 0.04)
    }
    Shadow {
        anchors.fill: parent
        radius: surface.cornerRadius
        blur: 14
        offsetY: 6
        color: Qt.rgba(0, 0, 0, 0.05)
    }
    Rectangle {
        objectName: "surfaceFill"
        anchors.fill: parent
        radius: surface.cornerRadius
        color: Theme.cardFill
    }
    // The border, drawn inside the edge.
    Rectangle {
        anchors.fill: parent
        radius: surface.cornerRadius
        color: "transparent"
        border.width: 0.5
        border.color: Theme.cardStroke
    }
}
