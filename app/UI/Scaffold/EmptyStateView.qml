// What a screen shows when it has nothing to list: up to four app icons fanned around a
// central tile, a title, a detail text (none when empty) and the caller's actions. The
// detail never ends in a word alone on its last line.
import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import Zembrot.Pello

Item {
    id: empty

    property string title
    property string detail
    property var apps: []           // app records: {id, name, accent, iconUrl}
    property string symbol          // a design symbol; empty draws the maker's mark
    property Component actions

    // Where the icon at `position` goes: two per row, alternating sides, each row wider,
    // lower, more tilted and fainter.
    function fan(position) {
        const side = position % 2 === 0 ? -1 : 1
        const row = Math.floor(position / 2)
        return { rotation: side * (10 + 6 * row), x: side * (82 + 32 * row), y: 26 * row - 6,
                 opacity: 0.9 - 0.25 * row }
    }

    implicitWidth: Math.max(stack.implicitWidth, 420)
    implicitHeight: stack.implicitHeight + 80

    ColumnLayout {
        id: stack
        y: 40
        width: empty.width
        spacing: 14

        Item {
            id: cluster
            objectName: "emptyCluster"
            Layout.fillWidth: true
            Layout.preferredHeight: 124
            Accessible.ignored: true

            Repeater {
                objectName: "emptyIcons"
                model: (empty.apps || []).slice(0, 4)
                delegate: AppIconView {
                    required property var modelData
                    required property int index
                    readonly property var place: empty.fan(index)
                    objectName: "emptyIcon"
                    name: modelData.name
                    accent: modelData.accent
                    iconUrl: modelData.iconUrl || ""
                    size: 50
                    x: (cluster.width - width) / 2 + place.x
                    y: (cluster.height - height) / 2 + place.y
                    rotation: place.rotation
                    opacity: place.opacity
                }
            }

            Item {
                id: tile
                objectName: "emptyTile"
                width: 84
                height: 84
                anchors.centerIn: parent

                Shadow {
                    anchors.fill: parent
                    radius: 22
                    blur: 16
                    offsetY: 8
                    color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
                }
                // A rounded square filled from the top leading to the bottom trailing corner.
                Shape {
                    id: symbolTile
                    objectName: "emptySymbolTile"
                    visible: empty.symbol !== ""
                    anchors.fill: parent
                    readonly property real r: 22
                    ShapePath {
                        strokeColor: "transparent"
                        fillGradient: LinearGradient {
                            x1: 0; y1: 0
                            x2: symbolTile.width; y2: symbolTile.height
                            GradientStop { position: 0; color: Theme.markTop }
                            GradientStop { position: 1; color: Theme.markBottom }
                        }
                        startX: symbolTile.r; startY: 0
                        PathLine { x: symbolTile.width - symbolTile.r; y: 0 }
                        PathArc { x: symbolTile.width; y: symbolTile.r; radiusX: symbolTile.r; radiusY: symbolTile.r }
                        PathLine { x: symbolTile.width; y: symbolTile.height - symbolTile.r }
                        PathArc { x: symbolTile.width - symbolTile.r; y: symbolTile.height; radiusX: symbolTile.r; radiusY: symbolTile.r }
                        PathLine { x: symbolTile.r; y: symbolTile.height }
                        PathArc { x: 0; y: symbolTile.height - symbolTile.r; radiusX: symbolTile.r; radiusY: symbolTile.r }
                        PathLine { x: 0; y: symbolTile.r }
                        PathArc { x: symbolTile.r; y: 0; radiusX: symbolTile.r; radiusY: symbolTile.r }
                    }
                    SymbolGlyph {
                        anchors.centerIn: parent
                        name: empty.symbol
                        color: "white"
                        pixelSize: 34
                    }
                }
                ZembrotMark {
                    objectName: "emptyMark"
                    visible: empty.symbol === ""
                    anchors.centerIn: parent
                    size: 84
                    tile: true
                }
            }
        }

        Text {
            objectName: "emptyTitle"
            Layout.fillWidth: true
            text: empty.title
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.label
            font.family: Typography.title2.family
            font.pixelSize: Typography.title2.pixelSize
            font.bold: true
            Accessible.role: Accessible.Heading
        }
        Text {
            objectName: "emptyDetail"
            visible: text !== ""
            Layout.alignment: Qt.AlignHCenter
            Layout.maximumWidth: Scaffold.wrapWidth(text, font, Math.min(420, stack.width))
            Layout.fillWidth: true
            text: empty.detail
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            color: Theme.secondaryLabel
            font: Typography.body
        }
        Loader {
            objectName: "emptyActions"
            // No room kept without actions.
            visible: item !== null
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            sourceComponent: empty.actions
        }
    }
}
