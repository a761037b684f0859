// App tiles for good, malformed and empty names; the maker's mark at 32 and 64 points with
// and without its tile; the tray glyph with and without its dot at four times its size;
// glowing icons at intensity 0, 0.6 and 1.
import QtQuick
import QtQuick.Window
import Zembrot.Pello

Window {
    id: window
    width: 1180
    height: 760
    visible: true
    color: Theme.canvas
    title: "icons"

    component Caption: Text {
        font: Typography.caption
        color: Theme.secondaryLabel
        horizontalAlignment: Text.AlignHCenter
    }
    component Card: Rectangle {
        radius: 14
        color: Theme.cardFill
        border.color: Theme.cardStroke
    }
    component Heading: Text {
        font: Typography.headline
        color: Theme.label
    }

    readonly property var tiles: [
        { name: "Notes", accent: "#e0664f", label: "Notes · #e0664f" },
        { name: "atlas", accent: "#2f9e6e", label: "atlas · #2f9e6e" },
        { name: "Beacon", accent: "#f5c400", label: "Beacon · #f5c400" },
        { name: "Quill", accent: "#5b54f", label: "Quill · malformed #5b54f" },
        { name: "ßeta", accent: "#1f8fff", label: "ßeta · #1f8fff" },
        { name: "éclair", accent: "#c2185b", label: "éclair · #c2185b" },
        { name: "", accent: "#6b7280", label: "empty name · #6b7280" },
        { name: "", accent: "", label: "empty name and accent" }
    ]

    Column {
        x: 24; y: 20
        spacing: 16

        Heading { text: "App tiles" }
        Card {
            width: 1132; height: 200
            Row {
                x: 18; y: 16
                spacing: 14
                Repeater {
                    model: window.tiles
                    Column {
                        id: tileCell
                        required property var modelData
                        width: 124
                        spacing: 6
                        AppTile {
                            anchors.horizontalCenter: parent.horizontalCenter
                            name: tileCell.modelData.name
                            accent: tileCell.modelData.accent
                            size: 112
                        }
                        Row {
                            anchors.horizontalCenter: parent.horizontalCenter
                            spacing: 4
                            AppTile { name: tileCell.modelData.name; accent: tileCell.modelData.accent; size: 40 }
                            AppTile {
                                anchors.verticalCenter: parent.verticalCenter
                                name: tileCell.modelData.name; accent: tileCell.modelData.accent; size: 24
                            }
                        }
                        Caption { width: parent.width; text: tileCell.modelData.label; wrapMode: Text.Wrap }
                    }
                }
            }
        }

        Row {
            spacing: 16
            Column {
                spacing: 16
                Heading { text: "Maker's mark" }
                Card {
                    width: 560; height: 150
                    Row {
                        x: 20; y: 22
                        spacing: 28
                        Column {
                            spacing: 8
                            Row {
                                spacing: 20
                                ZembrotMark { size: 32; anchors.verticalCenter: parent.verticalCenter }
                                ZembrotMark { size: 64 }
                            }
                            Caption { text: "with tile · 32 and 64" }
                        }
                        Column {
                            spacing: 8
                            Rectangle {
                                width: 150; height: 84; radius: 12
                                gradient: Gradient {
                                    orientation: Gradient.Horizontal
                                    GradientStop { position: 0; color: Theme.markTop }
                                    GradientStop { position: 1; color: Theme.markBottom }
                                }
                                Row {
                                    anchors.centerIn: parent
                                    spacing: 20
                                    ZembrotMark { size: 32; tile: false; anchors.verticalCenter: parent.verticalCenter }
                                    ZembrotMark { size: 64; tile: false }
                                }
                            }
                            Caption { text: "bare · 32 and 64" }
                        }
                        Column {
                            spacing: 8
                            ZembrotMark { size: 84 }
                            Caption { text: "84" }
                        }
                    }
                }
            }
            Column {
                spacing: 16
                Heading { text: "Tray glyph at 4×" }
                Card {
                    width: 556; height: 150
                    Row {
                        x: 20; y: 14
                        spacing: 24
                        Repeater {
                            model: [{ dot: false, label: "no dot" }, { dot: true, label: "with dot" }]
                            Column {
                                id: glyphCell
                                required property var modelData
                                spacing: 8
                                Rectangle {
                                    width: 96; height: 96; radius: 10
                                    color: Theme.dark ? "#2b2b2f" : "#ececee"
                                    MenuBarGlyphView {
                                        anchors.centerIn: parent
                                        width: 72; height: 72
                                        dot: glyphCell.modelData.dot
                                        ink: Theme.dark ? "white" : "black"
                                    }
                                }
                                Caption { width: 96; text: glyphCell.modelData.label }
                            }
                        }
                        Column {
                            spacing: 8
                            // The glyph at its own size in a strip like a desktop panel.
                            Rectangle {
                                width: 240; height: 28; radius: 6
                                color: Theme.dark ? "#1c1c1e" : "#f2f2f4"
                                border.color: Theme.cardStroke
                                Row {
                                    anchors.right: parent.right
                                    anchors.rightMargin: 10
                                    anchors.verticalCenter: parent.verticalCenter
                                    spacing: 12
                                    MenuBarGlyphView { width: 18; height: 18; ink: Theme.dark ? "white" : "black" }
                                    MenuBarGlyphView { width: 18; height: 18; dot: true; ink: Theme.dark ? "white" : "black" }
                                }
                            }
                            Caption { text: "18 × 18 in a panel" }
                        }
                    }
                }
            }
        }

        Heading { text: "Glowing icons" }
        Card {
            width: 1132; height: 200
            Row {
                x: 24; y: 18
                spacing: 36
                Repeater {
                    model: [
                        { app: { name: "Notes", accent: "#e0664f", iconUrl: null }, intensity: 0 },
                        { app: { name: "Notes", accent: "#e0664f", iconUrl: null }, intensity: 0.6 },
                        { app: { name: "Notes", accent: "#e0664f", iconUrl: null }, intensity: 1 },
                        { app: { name: "Atlas", accent: "#2f9e6e", iconUrl: null }, intensity: 1 },
                        { app: { name: "Quill", accent: "#5b54f", iconUrl: null }, intensity: 1 },
                        { app: { name: "Beacon", accent: "#f5c400", iconUrl: "not an address" }, intensity: 0.6 }
                    ]
                    Column {
                        id: glowCell
                        required property var modelData
                        spacing: 18
                        GlowingAppIcon {
                            anchors.horizontalCenter: parent.horizontalCenter
                            app: glowCell.modelData.app
                            size: 112
                            intensity: glowCell.modelData.intensity
                        }
                        Caption {
                            width: 140
                            text: glowCell.modelData.app.name + " · intensity " + glowCell.modelData.intensity
                        }
                    }
                }
            }
        }
    }
}
