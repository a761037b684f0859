// A small capsule tag in an app's colours: quiet (a 13 % tint of the accent) or prominent
// (the solid accent). Always its full size; never truncated or wrapped.
import QtQuick
import Zembrot.Pello

Rectangle {
    id: pill

    property string text
    property string symbol  // a design symbol name, or empty
    property string accent
    property bool prominent: false

    readonly property color base: Cards.paletteBase(accent)
    readonly property color foreground: prominent ? Cards.paletteWords(accent)
                                                  : Cards.paletteText(accent, Theme.dark)
    readonly property color symbolColour: prominent ? foreground : Cards.paletteSymbol(accent, Theme.dark)
    readonly property var glyph: Design.symbol(symbol)

    implicitWidth: row.implicitWidth + 16
    implicitHeight: row.implicitHeight + 6
    width: implicitWidth
    height: implicitHeight
    radius: height / 2
    color: prominent ? base : Qt.rgba(base.r, base.g, base.b, 0.13)

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 4

        Text {
            visible: pill.symbol.length > 0
            anchors.verticalCenter: parent.verticalCenter
            text: pill.glyph.text ?? ""
            font.family: pill.glyph.family ?? ""
            font.pixelSize: Typography.caption.pixelSize + 1
            color: pill.symbolColour
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: pill.text
            textFormat: Text.PlainText
            font.family: Typography.family
            font.pixelSize: Typography.caption.pixelSize
            font.weight: Font.DemiBold
            color: pill.foreground
        }
    }
}
