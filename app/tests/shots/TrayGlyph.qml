// The tray glyph on a light and on a dark panel, with and without its dot: as a panel
// draws the named symbolic icon, recoloured to the panel's own text colour, and as the
// pixels of the fallback in that ink. The page's own light or dark changes nothing of it.
import QtQuick
import QtQuick.Window
import Qt5Compat.GraphicalEffects
import Zembrot.Pello

Window {
    id: window
    width: 760
    height: 380
    visible: true
    color: Theme.canvas
    title: "tray glyph"

    component Caption: Text {
        font: Typography.caption
        color: Theme.secondaryLabel
    }
    component Recoloured: Item {
        property string glyph
        property color ink
        width: 72
        height: 72
        Image {
            id: picture
            anchors.fill: parent
            source: "qrc:/Zembrot/Pello/icons/" + parent.glyph + ".svg"
            sourceSize: Qt.size(72, 72)
            visible: false
        }
        ColorOverlay {
            anchors.fill: picture
            source: picture
            color: parent.ink
        }
    }
    component Panel: Rectangle {
        id: panel
        property string label
        property color ink
        width: 340
        height: 250
        radius: 12
        Column {
            anchors.centerIn: parent
            spacing: 14
            Text {
                text: panel.label
                color: panel.ink
                font: Typography.headline
            }
            Row {
                spacing: 20
                Recoloured { glyph: "com.zembrot.Pello-symbolic"; ink: panel.ink }
                Recoloured { glyph: "com.zembrot.Pello-attention-symbolic"; ink: panel.ink }
            }
            Row {
                spacing: 20
                MenuBarGlyphView { width: 72; height: 72; dot: false; ink: panel.ink }
                MenuBarGlyphView { width: 72; height: 72; dot: true; ink: panel.ink }
            }
        }
    }

    Column {
        x: 30
        y: 20
        spacing: 14
        Caption { text: "Named symbolic glyph (top) and fallback pixels (bottom), without and with the dot" }
        Row {
            spacing: 20
            Panel { label: "Light panel"; color: "#f2f2f2"; ink: "#2e3436" }
            Panel { label: "Dark panel"; color: "#242424"; ink: "#f6f5f4" }
        }
    }
}
