// The action button in every phase, on the window and on an app's colour, in two sizes.
import QtQuick
import QtQuick.Window
import Zembrot.Pello

Window {
    id: window
    width: 1280
    height: 640
    visible: true
    color: Theme.canvas
    title: "action"

    readonly property var cases: [
        { name: "get", action: Design.action("get") },
        { name: "update", action: Design.action("update") },
        { name: "restartToUpdate", action: Design.action("restartToUpdate") },
        { name: "open", action: Design.action("open") },
        { name: "getFromWebsite", action: Design.action("getFromWebsite") },
        { name: "comingSoon", action: Design.action("comingSoon") },
        { name: "unavailable", action: Design.action("unavailable") },
        { name: "progress", action: Design.indeterminate() },
        { name: "progress 0", action: Design.progress(0) },
        { name: "progress 0.5", action: Design.progress(0.5) },
        { name: "progress 0.97", action: Design.progress(0.97) },
        { name: "done", action: Design.action("open"), finishing: true }
    ]

    Column {
        x: 24; y: 20
        spacing: 16
        Repeater {
            model: [
                { surface: "window", size: "regular", accent: Design.brand },
                { surface: "window", size: "large", accent: "#e0664f" },
                { surface: "colour", size: "regular", accent: Design.brand },
                { surface: "colour", size: "small", accent: "#f5c400" }
            ]
            Rectangle {
                id: band
                required property var modelData
                width: 1232; height: cells.height + 46; radius: 14
                color: modelData.surface === "colour" ? Design.baseColor(modelData.accent) : Theme.cardFill
                border.color: Theme.cardStroke
                Text {
                    x: 14; y: 8
                    text: band.modelData.surface + " · " + band.modelData.size + " · " + band.modelData.accent
                    font: Typography.caption
                    color: band.modelData.surface === "colour"
                           ? (Design.isLight(band.modelData.accent) ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(1, 1, 1, 0.8))
                           : Theme.secondaryLabel
                }
                Flow {
                    id: cells
                    x: 14; y: 32
                    width: parent.width - 28
                    spacing: 10
                    Repeater {
                        model: window.cases
                        Column {
                            id: cell
                            required property var modelData
                            width: Math.max(64, button.width)
                            spacing: 6
                            Item {
                                width: cell.width; height: 40
                                ActionButton {
                                    id: button
                                    anchors.centerIn: parent
                                    action: cell.modelData.action
                                    finishing: cell.modelData.finishing === true
                                    size: band.modelData.size
                                    accent: band.modelData.accent
                                    surface: band.modelData.surface
                                }
                            }
                            Text {
                                width: cell.width
                                horizontalAlignment: Text.AlignHCenter
                                elide: Text.ElideRight
                                text: cell.modelData.name
                                font: Typography.caption
                                color: band.modelData.surface === "colour"
                                       ? (Design.isLight(band.modelData.accent) ? Qt.rgba(0, 0, 0, 0.6) : Qt.rgba(1, 1, 1, 0.8))
                                       : Theme.secondaryLabel
                            }
                        }
                    }
                }
            }
        }
    }
}
