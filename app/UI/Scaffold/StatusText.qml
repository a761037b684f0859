// One line naming an app's status, with its symbol, in the status colour.
import QtQuick
import Zembrot.Pello

Row {
    id: status

    property string chip: "upToDate"   // a status chip's name

    readonly property var look: Scaffold.statusStyle(chip)
    // The symbol in the status colour; the words in a shade of it that reads.
    readonly property color ink: look.colourRole === "green" ? Theme.green
                                 : look.colourRole === "accent" ? Theme.accent : Theme.secondaryLabel
    readonly property color wordInk: look.colourRole === "green" ? Theme.greenText
                                     : look.colourRole === "accent" ? Theme.accentText : Theme.secondaryLabel

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: look.text

    SymbolGlyph {
        anchors.verticalCenter: parent.verticalCenter
        name: status.look.symbol
        color: status.ink
        pixelSize: Typography.subheadline.pixelSize
    }
    Text {
        objectName: "statusLabel"
        anchors.verticalCenter: parent.verticalCenter
        text: status.look.text
        color: status.wordInk
        font.family: Typography.subheadline.family
        font.pixelSize: Typography.subheadline.pixelSize
        font.weight: status.look.medium ? Font.Medium : Font.Normal
    }
}
