// One design symbol in a colour: a glyph of the icon font, or our drawing recoloured.
import QtQuick
import Qt5Compat.GraphicalEffects
import Zembrot.Pello

Item {
    id: glyph

    property string name
    property color color: Theme.label
    property real pixelSize: 15

    readonly property var symbol: Design.symbol(name)

    implicitWidth: symbol.source !== "" ? pixelSize : fontGlyph.implicitWidth
    implicitHeight: symbol.source !== "" ? pixelSize : fontGlyph.implicitHeight
    baselineOffset: symbol.source !== "" ? pixelSize * 0.85 : fontGlyph.baselineOffset
    Accessible.ignored: true

    Text {
        id: fontGlyph
        visible: glyph.symbol.source === ""
        text: glyph.symbol.text
        font.family: glyph.symbol.family
        font.pixelSize: glyph.pixelSize
        color: glyph.color
    }
    Image {
        id: drawing
        visible: false
        width: glyph.pixelSize
        height: glyph.pixelSize
        sourceSize: Qt.size(glyph.pixelSize * 2, glyph.pixelSize * 2)
        source: glyph.symbol.source
    }
    ColorOverlay {
        visible: glyph.symbol.source !== ""
        anchors.fill: drawing
        source: drawing
        color: glyph.color
    }
}
