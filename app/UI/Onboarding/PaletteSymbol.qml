// A symbol in two colours, as the pictures draw them: a disc of the first colour under the
// glyph in the second, which shows through where the glyph is open (the check of a check
// circle, the person of a person circle); with an attention dot at its top right when
// asked. A change of symbol cross-fades; `bounce()` pulses it once.
import QtQuick
import Zembrot.Pello

Item {
    id: symbol

    property string name
    property color primary: "white"
    property color secondary: Theme.accent
    // Whether the disc is drawn: glyphs that are no circle show none.
    property bool disc: true
    // "" or "dot".
    property string badge
    property color badgeColor: Theme.green
    property real pixelSize: 30

    implicitWidth: pixelSize
    implicitHeight: pixelSize
    Accessible.ignored: true

    function bounce() { pulse.restart() }

    // The symbol shown, and the one it is fading from.
    property string shown: name
    property string leaving
    onNameChanged: {
        if (name === shown) return
        leaving = shown
        shown = name
        fade.restart()
    }

    Item {
        id: face
        anchors.fill: parent
        transformOrigin: Item.Center

        Rectangle {
            anchors.centerIn: parent
            visible: symbol.disc
            width: symbol.pixelSize * 0.62
            height: width
            radius: width / 2
            color: symbol.primary
        }
        SymbolGlyph {
            id: outgoing
            anchors.centerIn: parent
            name: symbol.leaving
            visible: symbol.leaving !== "" && opacity > 0
            opacity: 0
            color: symbol.secondary
            pixelSize: symbol.pixelSize
        }
        SymbolGlyph {
            id: incoming
            anchors.centerIn: parent
            name: symbol.shown
            color: symbol.secondary
            pixelSize: symbol.pixelSize
        }
        Rectangle {
            // The attention dot of a bell, at its top right.
            visible: symbol.badge === "dot"
            x: parent.width * 0.62
            y: parent.height * 0.08
            width: parent.width * 0.3
            height: width
            radius: width / 2
            color: symbol.badgeColor
            border.width: Math.max(1, symbol.pixelSize * 0.05)
            border.color: symbol.secondary
        }
    }

    ParallelAnimation {
        id: fade
        NumberAnimation { target: outgoing; property: "opacity"; from: 1; to: 0; duration: 250 }
        NumberAnimation { target: incoming; property: "opacity"; from: 0; to: 1; duration: 250 }
    }
    SequentialAnimation {
        id: pulse
        NumberAnimation { target: face; property: "scale"; to: 1.18; duration: 140; easing.type: Easing.OutQuad }
        NumberAnimation { target: face; property: "scale"; to: 1; duration: 260; easing.type: Easing.OutBack }
    }
}
