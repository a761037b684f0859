// The main window as it first appears: the sidebar with its four sections and the
// Discover page, which shows the catalog, a loading state or why the catalog is missing.
import QtQuick
import QtQuick.Window
import QtQuick.Shapes
import Zembrot.Pello

Window {
    id: window

    // Set from the engine's snapshot before the window is created.
    property string catalogState: "loading"   // "loading", "unavailable" or "ready"
    property string statusText: ""
    property string noticeText: ""   // why there is no catalog, when it is unavailable
    property bool checking: false
    property bool offline: false
    property var apps: []
    property bool animationsEnabled: true

    readonly property color accent: "#5b4fe0"
    readonly property color textPrimary: "#1d1d22"
    readonly property color textSecondary: "#6e6e78"
    readonly property color separator: "#e4e4ea"
    readonly property string fontFamily: "Inter"

    width: 1060
    height: 720
    minimumWidth: 780
    minimumHeight: 540
    visible: true
    title: L10n.t("app.name")
    color: "#ffffff"

    component Glyph: Shape {
        id: glyph
        property string path
        property color tint: window.textSecondary
        width: 20; height: 20
        ShapePath {
            strokeColor: glyph.tint
            strokeWidth: 1.6
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: glyph.path }
        }
    }

    component AppMark: Item {
        width: 22; height: 22
        Repeater {
            model: [{ at: 2, opacity: 0.45 }, { at: 5, opacity: 0.7 }, { at: 8, opacity: 1.0 }]
            Rectangle {
                x: modelData.at; y: modelData.at
                width: 12; height: 12; radius: 3.4
                color: window.accent
                opacity: modelData.opacity
            }
        }
    }

    // Sidebar
    Rectangle {
        id: sidebar
        width: 232
        anchors { top: parent.top; bottom: parent.bottom; left: parent.left }
        color: "#f4f4f7"

        Rectangle {
            anchors { top: parent.top; bottom: parent.bottom; right: parent.right }
            width: 1
            color: window.separator
        }

        Row {
            id: brand
            x: 20; y: 22
            spacing: 10
            AppMark { anchors.verticalCenter: parent.verticalCenter }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.t("app.name")
                font { family: window.fontFamily; pixelSize: 16; weight: Font.DemiBold }
                color: window.textPrimary
            }
        }

        Column {
            id: sections
            anchors { top: brand.bottom; topMargin: 26; left: parent.left; right: parent.right;
                      leftMargin: 12; rightMargin: 12 }
            spacing: 2

            Repeater {
                model: [
                    { titleKey: "sidebar.discover", glyph: "M10 2.5l1.6 4.4 4.4 1.6-4.4 1.6L10 14.5l-1.6-4.4L4 8.5l4.4-1.6z M15.5 13l.7 1.8 1.8.7-1.8.7-.7 1.8-.7-1.8-1.8-.7 1.8-.7z" },
                    { titleKey: "sidebar.library", glyph: "M4 7.5h12v9H4z M5.5 5h9 M7 2.8h6" },
                    { titleKey: "sidebar.updates", glyph: "M10 2.8a7.2 7.2 0 1 0 0 14.4a7.2 7.2 0 1 0 0-14.4z M10 6.5v6.5 M7.2 10.4L10 13.2l2.8-2.8" },
                    { titleKey: "sidebar.account", glyph: "M10 2.8a7.2 7.2 0 1 0 0 14.4a7.2 7.2 0 1 0 0-14.4z M10 6.2a2.5 2.5 0 1 0 0 5a2.5 2.5 0 1 0 0-5z M5.3 15.3c1-1.9 2.7-2.8 4.7-2.8s3.7.9 4.7 2.8" }
                ]
                Rectangle {
                    required property var modelData
                    required property int index
                    readonly property bool selected: index === 0
                    width: sections.width
                    height: 36
                    radius: 8
                    color: selected ? Qt.rgba(0.357, 0.31, 0.878, 0.12) : "transparent"

                    Glyph {
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                        path: modelData.glyph
                        tint: selected ? window.accent : window.textSecondary
                    }
                    Text {
                        x: 40
                        anchors.verticalCenter: parent.verticalCenter
                        text: L10n.t(modelData.titleKey)
                        font { family: window.fontFamily; pixelSize: 14;
                               weight: selected ? Font.DemiBold : Font.Medium }
                        color: selected ? window.accent : window.textPrimary
                    }
                }
            }
        }

        Row {
            visible: window.statusText.length > 0
            anchors { left: parent.left; bottom: parent.bottom; leftMargin: 22; bottomMargin: 20 }
            spacing: 8
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 8; height: 8; radius: 4
                color: window.checking ? window.accent : window.offline ? "#c2c2cb" : "#34a853"
            }
            Text {
                text: window.statusText
                font { family: window.fontFamily; pixelSize: 12 }
                color: window.textSecondary
            }
        }
    }

    // Discover
    Item {
        id: content
        anchors { top: parent.top; bottom: parent.bottom; left: sidebar.right; right: parent.right }

        Text {
            id: heading
            x: 36; y: 28
            text: L10n.t("discover.title")
            font { family: window.fontFamily; pixelSize: 26; weight: Font.Bold }
            color: window.textPrimary
        }

        Rectangle {
            id: search
            anchors { right: parent.right; rightMargin: 36; verticalCenter: heading.verticalCenter }
            width: 260; height: 34; radius: 9
            color: "#f4f4f7"
            border { color: window.separator; width: 1 }
            Glyph {
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                scale: 0.8
                path: "M8.5 3.5a5 5 0 1 0 0 10a5 5 0 1 0 0-10z M12.2 12.2L16.5 16.5"
            }
            Text {
                x: 36
                anchors.verticalCenter: parent.verticalCenter
                text: L10n.t("discover.searchPrompt")
                font { family: window.fontFamily; pixelSize: 13 }
                color: "#9a9aa4"
            }
        }

        Text {
            id: subheading
            anchors { left: heading.left; top: heading.bottom; topMargin: 6 }
            text: L10n.t("discover.subtitle")
            font { family: window.fontFamily; pixelSize: 14 }
            color: window.textSecondary
        }

        Grid {
            id: cards
            visible: window.catalogState !== "unavailable"
            anchors { left: heading.left; right: parent.right; rightMargin: 36;
                      top: subheading.bottom; topMargin: 28 }
            columns: 3
            columnSpacing: 16
            rowSpacing: 16

            Repeater {
                model: window.catalogState === "ready" ? window.apps : 6
                Rectangle {
                    id: card
                    readonly property bool filled: window.catalogState === "ready"
                    readonly property var app: filled ? modelData : null
                    width: (cards.width - 2 * cards.columnSpacing) / 3
                    height: 128
                    radius: 12
                    color: "#ffffff"
                    border { color: window.separator; width: 1 }

                    Rectangle {
                        id: icon
                        x: 18; y: 18
                        width: 48; height: 48; radius: 12
                        color: card.filled && card.app.accent ? card.app.accent : "#ececf1"
                        Text {
                            visible: card.filled
                            anchors.centerIn: parent
                            text: card.filled ? card.app.name.charAt(0) : ""
                            font { family: window.fontFamily; pixelSize: 22; weight: Font.Bold }
                            color: "#ffffff"
                        }
                    }
                    Column {
                        anchors { left: icon.right; leftMargin: 14; right: parent.right;
                                  rightMargin: 16; top: icon.top; topMargin: 3 }
                        spacing: 8
                        Text {
                            visible: card.filled
                            width: parent.width
                            elide: Text.ElideRight
                            text: card.filled ? card.app.name : ""
                            font { family: window.fontFamily; pixelSize: 15; weight: Font.DemiBold }
                            color: window.textPrimary
                        }
                        Text {
                            visible: card.filled
                            width: parent.width
                            wrapMode: Text.WordWrap
                            maximumLineCount: 2
                            elide: Text.ElideRight
                            text: card.filled ? card.app.tagline : ""
                            font { family: window.fontFamily; pixelSize: 13 }
                            color: window.textSecondary
                        }
                        Rectangle {
                            visible: !card.filled
                            width: parent.width * 0.55; height: 12; radius: 6
                            color: "#ececf1"
                        }
                        Rectangle {
                            visible: !card.filled
                            width: parent.width * 0.85; height: 10; radius: 5
                            color: "#f1f1f5"
                        }
                    }
                    Rectangle {
                        anchors { right: parent.right; bottom: parent.bottom; margins: 16 }
                        width: 68; height: 26; radius: 13
                        color: card.filled ? Qt.rgba(0.357, 0.31, 0.878, 0.1) : "#f1f1f5"
                        Text {
                            visible: card.filled
                            anchors.centerIn: parent
                            text: L10n.t(card.filled && card.app.installed ? "action.open" : "action.get")
                            font { family: window.fontFamily; pixelSize: 12; weight: Font.DemiBold }
                            color: window.accent
                        }
                    }

                    SequentialAnimation on opacity {
                        running: !card.filled && window.animationsEnabled
                        loops: Animation.Infinite
                        NumberAnimation { to: 0.55; duration: 900; easing.type: Easing.InOutQuad }
                        NumberAnimation { to: 1.0; duration: 900; easing.type: Easing.InOutQuad }
                    }
                }
            }
        }

        Text {
            visible: window.catalogState === "loading"
            anchors { horizontalCenter: cards.horizontalCenter; top: cards.bottom; topMargin: 28 }
            text: L10n.t("discover.loading")
            font { family: window.fontFamily; pixelSize: 13 }
            color: window.textSecondary
        }

        Column {
            visible: window.catalogState === "unavailable"
            anchors.centerIn: parent
            spacing: 14
            width: 460

            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 64; height: 64; radius: 32
                color: Qt.rgba(0.357, 0.31, 0.878, 0.1)
                Glyph {
                    anchors.centerIn: parent
                    scale: 1.4
                    tint: window.accent
                    path: "M10 2.8a7.2 7.2 0 1 0 0 14.4a7.2 7.2 0 1 0 0-14.4z M10 6v4.6 M10 13.4v.1"
                }
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: window.noticeText
                font { family: window.fontFamily; pixelSize: 16; weight: Font.DemiBold }
                lineHeight: 1.2
                color: window.textPrimary
            }
        }
    }
}
