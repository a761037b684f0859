// Release notes as paragraphs and bulleted items, in the surrounding font. Each block is
// its own selectable text: a Text can't be selected, and one editor can't hold the bullets.
import QtQuick
import Zembrot.Pello

Column {
    id: notes

    property var blocks: []         // [{kind: "paragraph" or "item", text}]
    property font font: Typography.body
    property color color: Theme.label

    spacing: 8

    Repeater {
        model: notes.blocks
        delegate: Item {
            id: block
            required property var modelData
            required property int index
            objectName: "noteBlock-" + index
            readonly property bool item: modelData.kind === "item"
            width: notes.width
            height: body.height

            // The bullet: a small disc whose centre sits 4 above the first line's baseline.
            Rectangle {
                objectName: "noteBullet"
                visible: block.item
                x: 4
                y: body.y + body.baselineOffset - 4 - height / 2
                width: 5
                height: 5
                radius: 2.5
                color: Theme.secondaryLabel
            }
            TextEdit {
                id: body
                objectName: "noteText"
                x: block.item ? 4 + 5 + 10 : 0
                width: block.width - x
                text: block.modelData.text
                readOnly: true
                selectByMouse: true
                textFormat: TextEdit.PlainText
                wrapMode: TextEdit.Wrap
                color: notes.color
                selectionColor: Theme.accentFill
                font: notes.font
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                // Two points of extra leading between the lines of a block.
                Component.onCompleted: AppPageRules.addLeading(textDocument, 2)
                onTextChanged: AppPageRules.addLeading(textDocument, 2)
            }
        }
    }
}
