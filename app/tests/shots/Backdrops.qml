// The aurora, vivid and wash, for the brand colour and #f5c400, each with grain on its
// right half, and the two on-colour buttons.
import QtQuick
import QtQuick.Window
import Zembrot.Pello

Window {
    id: window
    width: 1000
    height: 700
    visible: true
    color: Theme.canvas
    title: "backdrops"

    Grid {
        x: 20; y: 20
        columns: 2
        spacing: 20

        Repeater {
            model: [
                { accent: Design.brand, style: "vivid" }, { accent: Design.brand, style: "wash" },
                { accent: "#f5c400", style: "vivid" }, { accent: "#f5c400", style: "wash" }
            ]
            Item {
                id: cell
                required property var modelData
                width: 470
                height: 320
                clip: true
                Aurora {
                    anchors.fill: parent
                    accent: cell.modelData.accent
                    style: cell.modelData.style
                }
                Grain {
                    x: parent.width / 2
                    width: parent.width / 2
                    height: parent.height
                    opacity: 0.12
                }
                Row {
                    x: 14
                    anchors.bottom: parent.bottom
                    anchors.bottomMargin: 14
                    spacing: 10
                    OnAccentButton { text: "Update All"; accent: cell.modelData.accent }
                    OnColourButton { text: "Details"; accent: cell.modelData.accent }
                }
                Text {
                    x: 14; y: 12
                    text: cell.modelData.style + " " + cell.modelData.accent + " (grain on the right)"
                    font: Typography.headline
                    color: Theme.label
                }
            }
        }
    }
}
