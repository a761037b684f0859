// A sketch of the menu bar's right end: wifi, battery and, when shown, our glyph with its
// dot on a faint accent square.
import QtQuick
import Zembrot.Pello

Item {
    id: bar

    property bool showsGlyph: true

    readonly property color ink: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.8)

    width: 190
    height: 24
    implicitWidth: 190
    implicitHeight: 24
    Accessible.ignored: true

    MaterialFill {
        anchors.fill: parent
        radius: 6
    }
    Row {
        anchors.right: parent.right
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        SymbolGlyph {
            anchors.verticalCenter: parent.verticalCenter
            name: "wifi"
            pixelSize: 13
            color: bar.ink
        }
        SymbolGlyph {
            anchors.verticalCenter: parent.verticalCenter
            name: "battery.75percent"
            pixelSize: 13
            color: bar.ink
            rotation: 90
        }
        Rectangle {
            visible: bar.showsGlyph
            anchors.verticalCenter: parent.verticalCenter
            width: 14 + 6
            height: 14 + 6
            radius: 4
            color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.18)
            MenuBarGlyphView {
                anchors.centerIn: parent
                width: 14
                height: 14
                dot: true
                ink: bar.ink
            }
        }
    }
}
