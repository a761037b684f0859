// A section's title line: the title, an optional detail below it and a trailing view on
// the last line of the two: a view with a baseline (a text) on its baseline, one without
// (buttons) centred on that line, so it neither hangs below the title nor rises above it.
import QtQuick
import Zembrot.Pello

Item {
    id: section

    // Kept whole, or out of sight, by a page following the keyboard's focus.
    readonly property bool keepsWhole: true

    property string title
    property string detail
    property Component trailing

    readonly property Item lastText: detail.length > 0 ? detailText : titleText
    // The height of the last text's first line, which a wrapped title doesn't stretch.
    readonly property real lastLineHeight: lastText.lineCount > 0
        ? lastText.contentHeight / lastText.lineCount : lastText.height

    implicitWidth: 2 + texts.implicitWidth + 8 + trailingLoader.implicitWidth + 2
    implicitHeight: Math.max(texts.implicitHeight, trailingLoader.y + trailingLoader.height)

    Column {
        id: texts
        x: 2
        spacing: 2
        width: Math.max(0, section.width - 4 - 8 - trailingLoader.width)

        Text {
            id: titleText
            objectName: "sectionTitle"
            text: section.title
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.label
            font.family: Typography.family
            font.pixelSize: 22
            font.bold: true
            font.letterSpacing: -0.3
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            id: detailText
            objectName: "sectionDetail"
            text: section.detail
            visible: section.detail.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            color: Theme.secondaryLabel
            font: Typography.callout
        }
    }

    Loader {
        id: trailingLoader
        objectName: "sectionTrailing"
        sourceComponent: section.trailing
        x: section.width - 2 - width
        y: item && item.baselineOffset <= 0
           ? section.lastText.y + (section.lastLineHeight - height) / 2
           : section.lastText.y + section.lastText.baselineOffset - (item ? item.baselineOffset : 0)
    }
}
