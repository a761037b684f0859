// A card on Discover about the apps Zembrot has taken under its care: their icons,
// overlapping, one line, a link to their settings and a dismiss button. The screen that
// shows it decides when; the note itself tests nothing.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: note

    property PelloModel model
    property WindowShell shell

    objectName: "adoptionNote"
    implicitHeight: row.implicitHeight + 20
    implicitWidth: row.implicitWidth + 28

    Accessible.role: Accessible.Grouping

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.cardFill
        border.width: 0.5
        border.color: Theme.cardStroke
        antialiasing: true
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.topMargin: 10
        anchors.bottomMargin: 10
        spacing: 12

        Row {
            objectName: "adoptionIcons"
            spacing: -8
            Layout.alignment: Qt.AlignVCenter
            Accessible.ignored: true
            Repeater {
                model: note.shell ? note.shell.adoptionIcons : null
                AppIconView {
                    required property var model
                    objectName: "adoptionIcon-" + model.id
                    size: 30
                    name: model.name
                    accent: model.accent
                    iconUrl: model.iconUrl
                }
            }
        }
        Text {
            Layout.alignment: Qt.AlignVCenter
            Layout.preferredWidth: implicitWidth
            Layout.minimumWidth: 40
            text: L10n.t("adoption.note")
            elide: Text.ElideRight
            color: Theme.label
            font: Typography.callout
        }
        AbstractButton {
            id: settingsLink
            objectName: "adoptionSettings"
            Layout.alignment: Qt.AlignVCenter
            hoverEnabled: true
            text: L10n.t("adoption.settings")
            Accessible.role: Accessible.Link
            Accessible.name: text
            background: null
            contentItem: Text {
                text: settingsLink.text
                color: Theme.accentText
                font.family: Typography.family
                font.pixelSize: Typography.callout.pixelSize
                font.underline: settingsLink.hovered
            }
            HoverHandler {
                cursorShape: Qt.PointingHandCursor
            }
            FocusRing {
                shapeRadius: 4
            }
            onClicked: note.shell.openAppSettings()
        }
        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }
        AbstractButton {
            id: dismiss
            objectName: "adoptionDismiss"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 20
            implicitHeight: 20
            hoverEnabled: true
            text: L10n.t("action.dismiss")
            Accessible.role: Accessible.Button
            Accessible.name: text
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: text
            background: Rectangle {
                radius: 10
                color: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, dismiss.hovered ? 0.07 : 0)
            }
            FocusRing {
                shapeRadius: 10
            }
            contentItem: Item {
                SymbolGlyph {
                    anchors.centerIn: parent
                    name: "xmark"
                    pixelSize: 13
                    color: Theme.secondaryLabel
                }
            }
            onClicked: note.model.dismissAdoptionNote()
        }
    }
}
