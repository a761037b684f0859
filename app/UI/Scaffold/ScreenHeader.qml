// A screen's title block: a large title, an optional subtitle and a trailing accessory
// that sits on the last text line's baseline.
import QtQuick
import Zembrot.Pello

Item {
    id: header

    property string title
    property string subtitle
    property Component accessory

    readonly property Item lastText: subtitle.length > 0 ? subtitleText : titleText

    implicitWidth: texts.implicitWidth + 12 + accessoryLoader.implicitWidth
    implicitHeight: Math.max(texts.implicitHeight, accessoryLoader.y + accessoryLoader.height)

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
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.secondaryLabel
            font: Typography.title3
        }
    }

    // On the last baseline of the title block (a Column's own baseline is its first
    // child's, so it is worked out here).
    Loader {
        id: accessoryLoader
        objectName: "headerAccessory"
        sourceComponent: header.accessory
        x: header.width - width
        y: header.lastText.y + header.lastText.baselineOffset - (item ? item.baselineOffset : 0)
    }
}
