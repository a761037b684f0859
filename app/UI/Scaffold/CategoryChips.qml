// The row of category filters above the Discover grid: "All", then one chip per category
// key of the listed apps. Pressing a chip writes its key (empty for all) into the model's
// `discoverCategory`; a chip never turns itself off. A row wider than the page scrolls
// sideways without a scroll bar, and a chip the keyboard reaches scrolls into view.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Flickable {
    id: chips

    // The application model, or anything with `discoverCategories` and `discoverCategory`.
    property var pelloModel

    implicitHeight: row.height
    contentWidth: row.width
    contentHeight: row.height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    component Chip: AbstractButton {
        id: chip

        property string symbol
        property string category    // empty: every category
        readonly property bool selected: chips.pelloModel !== undefined && chips.pelloModel !== null
                                         && (chips.pelloModel.discoverCategory || "") === category

        hoverEnabled: true
        padding: 0
        implicitWidth: Math.max(pill.metrics.minimumWidth, content.implicitWidth + 2 * pill.metrics.padding)
        implicitHeight: pill.metrics.minimumHeight
        scale: pressed ? 0.95 : 1

        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.selected: selected

        background: CapsuleLabel {
            id: pill
            kind: chip.selected ? "filled" : "tinted"
            size: "regular"
            accent: Design.brand
            surface: "window"
            hovering: chip.hovered
            Accessible.ignored: true
        }
        contentItem: Item {
            Row {
                id: content
                anchors.centerIn: parent
                spacing: 5

                SymbolGlyph {
                    objectName: "chipSymbol"
                    visible: chip.symbol !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    name: chip.symbol
                    color: pill.ink
                    pixelSize: pill.metrics.fontSize
                }
                Text {
                    objectName: "chipTitle"
                    anchors.verticalCenter: parent.verticalCenter
                    text: chip.text
                    font.family: Typography.family
                    font.pixelSize: pill.metrics.fontSize
                    font.weight: Font.DemiBold
                    color: pill.ink
                }
            }
        }
        onClicked: chips.pelloModel.discoverCategory = category
        // A chip the keyboard reaches comes into view sideways.
        onActiveFocusChanged: if (activeFocus) chips.reveal(chip)

        FocusRing {
            shapeRadius: height / 2
        }
    }

    // Scrolls the least that shows `chip` whole, with its focus ring.
    function reveal(chip) {
        const left = chip.mapToItem(contentItem, 0, 0).x - 6
        const right = left + chip.width + 12
        let to = contentX
        if (right > to + width)
            to = right - width
        if (left < to)
            to = left
        contentX = Math.max(0, Math.min(contentWidth - width, to))
    }

    Row {
        id: row
        spacing: 8
        // Room inside the clip for a chip's focus ring.
        padding: 6

        Chip {
            objectName: "categoryChip"
            text: L10n.t("discover.category.all")
            category: ""
        }
        Repeater {
            model: chips.pelloModel ? chips.pelloModel.discoverCategories : []
            Chip {
                required property string modelData
                objectName: "categoryChip"
                text: Scaffold.categoryName(modelData)
                symbol: Scaffold.categorySymbol(modelData)
                category: modelData
            }
        }
    }
}
