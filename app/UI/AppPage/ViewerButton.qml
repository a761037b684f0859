// A round button of the screenshot viewer: a bold white symbol on a faint white disc.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

AbstractButton {
    id: button

    property string symbol

    width: 40
    height: 40
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: clicked()

    // White, as the symbol, on the viewer's dimmed backdrop.
    FocusRing {
        shapeRadius: 20
        ink: "white"
    }

    background: Rectangle {
        radius: 20
        color: Qt.rgba(1, 1, 1, 0.16)
        border.width: 0.5
        border.color: Qt.rgba(1, 1, 1, 0.2)
    }
    contentItem: Item {
        SymbolGlyph {
            anchors.centerIn: parent
            name: button.symbol
            pixelSize: 15
            color: "white"
        }
    }
}
