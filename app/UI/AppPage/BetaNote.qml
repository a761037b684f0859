// An orange-tinted notice that the app is on a pre-release track: a flask badge beside
// the note's title and text. Heard as one text.
import QtQuick
import Zembrot.Pello

Item {
    id: note

    property string title
    property string detail
    property string spoken          // the title and the detail as one text

    readonly property color orange: Theme.orange

    implicitHeight: Math.max(badge.height, texts.implicitHeight) + 32

    Accessible.role: Accessible.StaticText
    Accessible.name: spoken

    Rectangle {
        anchors.fill: parent
        radius: 18
        color: Qt.rgba(note.orange.r, note.orange.g, note.orange.b, 0.07)
        border.width: 0.5
        border.color: Qt.rgba(note.orange.r, note.orange.g, note.orange.b, 0.22)
    }

    Rectangle {
        id: badge
        x: 16
        y: 16
        width: 38
        height: 38
        radius: 19
        color: Qt.rgba(note.orange.r, note.orange.g, note.orange.b, 0.14)
        Accessible.ignored: true
        SymbolGlyph {
            anchors.centerIn: parent
            name: "flask.fill"
            pixelSize: 18
            color: note.orange
        }
    }

    Column {
        id: texts
        x: badge.x + badge.width + 14
        y: 16
        width: Math.max(0, note.width - x - 16)
        spacing: 3

        Text {
            objectName: "betaNoteTitle"
            width: parent.width
            text: note.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.label
            font: Typography.headline
            Accessible.ignored: true
        }
        Text {
            objectName: "betaNoteDetail"
            // Never a line of one word at its end.
            width: Scaffold.wrapWidth(text, font, parent.width)
            text: note.detail
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.secondaryLabel
            font: Typography.body
            Accessible.ignored: true
        }
    }
}
