// A pop-up choice of a settings form: shows the option at `value`; choosing another one
// reports it and binds the shown option to `value` again, so a refused write snaps back.
// The button is as wide as its longest option, so it keeps its width whichever is chosen;
// the open list is as wide as its longest row, ends where the button ends and stays
// inside the window.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

ComboBox {
    id: picker

    property int value: 0

    signal chosen(int index)

    // The widest option's text, with a pixel for the fraction a laid-out line may take
    // beyond the font's advances.
    readonly property real widestOption: {
        let widest = 0
        for (let i = 0; i < count; ++i)
            widest = Math.max(widest, optionMetrics.advanceWidth(textAt(i)))
        return Math.ceil(widest + 1)
    }

    currentIndex: value
    implicitWidth: Math.max(180, widestOption + leftPadding + rightPadding)
    implicitHeight: 28
    leftPadding: 10
    rightPadding: 28
    font: Typography.callout

    onActivated: index => {
        chosen(index)
        currentIndex = Qt.binding(() => picker.value)
    }

    Accessible.onPressAction: popup.open()

    FontMetrics {
        id: optionMetrics
        font: picker.font
    }

    contentItem: Text {
        text: picker.displayText
        font: picker.font
        color: Theme.label
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: SymbolGlyph {
        x: picker.width - width - 8
        y: (picker.height - height) / 2
        name: "chevron.up.chevron.down"
        pixelSize: 14
        color: Theme.secondaryLabel
    }
    background: Rectangle {
        radius: 7
        color: picker.pressed ? Qt.alpha(Theme.label, 0.12)
                              : picker.hovered ? Qt.alpha(Theme.label, 0.08)
                                               : Qt.alpha(Theme.label, Theme.dark ? 0.1 : 0.05)
        border.width: 0.5
        border.color: Theme.cardStroke

        FocusRing {
            control: picker
            shapeRadius: 7
        }
    }
    delegate: ItemDelegate {
        id: option
        required property int index
        required property string modelData
        width: ListView.view ? ListView.view.width : implicitWidth
        leftPadding: 8
        rightPadding: 12
        highlighted: picker.highlightedIndex === index
        Accessible.name: modelData
        Accessible.onPressAction: clicked()
        contentItem: Row {
            spacing: 6
            SymbolGlyph {
                anchors.verticalCenter: parent.verticalCenter
                name: "checkmark"
                pixelSize: 14
                color: option.highlighted ? "white" : Theme.label
                opacity: option.index === picker.currentIndex ? 1 : 0
            }
            Text {
                objectName: "optionLabel"
                anchors.verticalCenter: parent.verticalCenter
                text: option.modelData
                font: picker.font
                color: option.highlighted ? "white" : Theme.label
            }
        }
        background: Rectangle {
            radius: 5
            color: option.highlighted ? Theme.accentFill : "transparent"
        }
    }
    popup: Popup {
        x: picker.width - width
        y: picker.height + 4
        width: Math.max(picker.width, contentItem.implicitWidth + leftPadding + rightPadding)
        padding: 6
        // Moved back inside the window where it would cross an edge.
        margins: 8
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            // A row: the check mark's room, the longest option and the rows' padding.
            implicitWidth: 8 + 14 + 6 + picker.widestOption + 12
            model: picker.popup.visible ? picker.delegateModel : null
            currentIndex: picker.highlightedIndex
        }
        background: Rectangle {
            radius: 9
            color: Theme.dark ? "#2c2c2e" : "#fbfbfb"
            border.width: 0.5
            border.color: Theme.cardStroke
        }
    }
}
