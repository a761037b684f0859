// A screen's title block: a large title, an optional subtitle and a trailing accessory
// that sits on the last text line's baseline.
import QtQuick
import Zembrot.Pello

Item {
    id: header

    // Kept whole, or out of sight, by a page following the keyboard's focus.
    readonly property bool keepsWhole: true

    property string title
    property string subtitle
    property Component accessory
    // The accessory keeps to the subtitle's line while there is no subtitle, so that it
    // stays where it is when the subtitle comes and goes (a field the user is typing in).
    property bool holdsSubtitleLine: false

    // The last text line's baseline: the subtitle's, or where it would be.
    readonly property real lastBaseline: subtitle.length > 0 || holdsSubtitleLine
        ? titleText.height + texts.spacing + subtitleText.baselineOffset
        : titleText.baselineOffset

    implicitWidth: texts.implicitWidth + 12 + accessoryLoader.implicitWidth
    // Room for a regular control on the last line even on a screen that has none, so that
    // every screen's content starts at one height.
    implicitHeight: Math.max(texts.implicitHeight, accessoryLoader.y + accessoryLoader.height,
                             lastBaseline - controlRoom.baselineOffset + controlRoom.implicitHeight)

    Column {
        id: texts
        spacing: 5
        width: Math.max(0, header.width - 12 - accessoryLoader.width)

        Text {
            id: titleText
            objectName: "headerTitle"
            text: header.title
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.label
            font.family: Typography.family
            font.pixelSize: 34
            font.bold: true
            font.letterSpacing: -0.6
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            id: subtitleText
            objectName: "headerSubtitle"
            text: header.subtitle
            visible: header.subtitle.length > 0
            // Never a line of one word at its end.
            width: Scaffold.wrapWidth(text, font, parent.width)
            wrapMode: Text.Wrap
            color: Theme.secondaryLabel
            font: Typography.title3
        }
    }

    CapsuleLabel {
        id: controlRoom
        visible: false
        size: "regular"
        text: header.title
    }

    // On the last baseline of the title block (a Column's own baseline is its first
    // child's, so it is worked out here).
    Loader {
        id: accessoryLoader
        objectName: "headerAccessory"
        sourceComponent: header.accessory
        x: header.width - width
        y: header.lastBaseline - (item ? item.baselineOffset : 0)
    }
}
