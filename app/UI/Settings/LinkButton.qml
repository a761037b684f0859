// A text button in the accent colour, underlined under the pointer, with the focus ring for
// the keyboard's focus: the About tab's links.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

AbstractButton {
    id: link

    hoverEnabled: true
    padding: 0
    font: Typography.callout
    implicitWidth: label.implicitWidth
    implicitHeight: label.implicitHeight

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.onPressAction: clicked()

    background: null
    contentItem: Text {
        id: label
        text: link.text
        font.family: link.font.family
        font.pixelSize: link.font.pixelSize
        font.underline: link.hovered
        color: Theme.accentText
        opacity: link.pressed ? 0.6 : 1
        Accessible.ignored: true
    }
    FocusRing {
        shapeRadius: 4
    }
}
