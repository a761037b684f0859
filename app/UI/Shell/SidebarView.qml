// The sidebar: the maker's mark, one row per section (the updates row with its badge) and,
// at its foot, the status line. A press selects a row; one row is always selected.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Rectangle {
    id: sidebar

    property WindowShell shell

    color: Theme.dark ? Qt.rgba(1, 1, 1, 0.035) : Qt.rgba(0, 0, 0, 0.028)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.leftMargin: 20
            Layout.rightMargin: 16
            Layout.topMargin: 20
            Layout.bottomMargin: 18
            spacing: 9
            ZembrotMark {
                size: 24
            }
            Text {
                text: L10n.t("app.name")
                color: Theme.label
                font.family: Typography.family
                font.pixelSize: 15
                font.weight: Font.DemiBold
                Accessible.role: Accessible.Heading
            }
        }

        ListView {
            id: rows
            objectName: "sidebarRows"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            boundsBehavior: Flickable.StopAtBounds
            keyNavigationEnabled: false
            activeFocusOnTab: true
            model: sidebar.shell ? sidebar.shell.sidebarList : null
            currentIndex: {
                const rowsNow = sidebar.shell ? sidebar.shell.sidebarRows : []
                for (let i = 0; i < rowsNow.length; ++i)
                    if (rowsNow[i].section === (sidebar.shell ? sidebar.shell.section : ""))
                        return i
                return -1
            }
            Accessible.role: Accessible.List
            Keys.onUpPressed: if (currentIndex > 0) sidebar.shell.select(sidebar.shell.sidebarRows[currentIndex - 1].section)
            Keys.onDownPressed: if (currentIndex < count - 1) sidebar.shell.select(sidebar.shell.sidebarRows[currentIndex + 1].section)

            delegate: Item {
                id: row
                required property var model
                required property int index
                readonly property bool selected: ListView.isCurrentItem
                objectName: "sidebarRow-" + model.section
                width: ListView.view.width
                height: 32

                Accessible.role: Accessible.ListItem
                Accessible.name: model.title
                Accessible.description: model.accessibilityValue
                Accessible.selected: selected
                Accessible.onPressAction: sidebar.shell.select(model.section)

                Rectangle {
                    anchors.fill: parent
                    anchors.leftMargin: 10
                    anchors.rightMargin: 10
                    radius: 7
                    color: row.selected
                           ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, Theme.dark ? 0.3 : 0.16)
                           : hover.hovered ? Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.05)
                                           : "transparent"
                    // On the row's own edge: the list clips just above the first row.
                    FocusRing {
                        control: row
                        gap: -2
                        shapeRadius: 7
                    }
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 20
                    anchors.rightMargin: 18
                    spacing: 9

                    SymbolGlyph {
                        name: row.model.symbol
                        pixelSize: 17
                        color: row.selected ? Theme.accent : Theme.secondaryLabel
                        Layout.preferredWidth: 18
                        Layout.alignment: Qt.AlignVCenter
                    }
                    Text {
                        Layout.fillWidth: true
                        text: row.model.title
                        elide: Text.ElideRight
                        color: Theme.label
                        font.family: Typography.family
                        font.pixelSize: 13
                        font.weight: row.selected ? Font.DemiBold : Font.Normal
                    }
                    Rectangle {
                        objectName: "sidebarBadge"
                        visible: row.model.badge > 0
                        Layout.alignment: Qt.AlignVCenter
                        implicitWidth: Math.max(20, badgeText.implicitWidth + 12)
                        implicitHeight: 18
                        radius: 9
                        color: row.selected ? Theme.accentFill
                                            : Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.1)
                        Text {
                            id: badgeText
                            anchors.centerIn: parent
                            text: row.model.badge
                            // The label's colour on the faint fill: the secondary one reads
                            // under 4.5:1 there in dark.
                            color: row.selected ? "white" : Theme.label
                            font.family: Typography.family
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                    }
                }

                HoverHandler {
                    id: hover
                }
                TapHandler {
                    onTapped: sidebar.shell.select(row.model.section)
                }
            }
        }

        SidebarStatus {
            Layout.fillWidth: true
            line: sidebar.shell ? sidebar.shell.footLine : ({ kind: "none" })
        }
    }
}
