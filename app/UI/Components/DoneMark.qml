// A check mark on a disc that pops in when an install or update has just finished.
import QtQuick
import Zembrot.Pello

Rectangle {
    id: mark

    property real diameter: 28
    property string accent: Design.brand
    property string surface: "window"
    property bool popped: false

    width: diameter
    height: diameter
    radius: diameter / 2
    color: Design.markColor(accent, surface)
    scale: popped ? 1 : 0.6
    Behavior on scale {
        enabled: !Appearance.reduceMotion
        NumberAnimation {
            duration: Design.springDuration(0.4, 0.5)
            easing: Design.springCurve(0.4, 0.5)
        }
    }
    Accessible.ignored: true

    Text {
        anchors.centerIn: parent
        text: Design.symbol("checkmark").text
        font.family: Design.symbol("checkmark").family
        font.pixelSize: Math.round(mark.diameter * 0.6)
        color: mark.surface === "window" ? "white" : Design.baseColor(mark.accent)
    }
}
