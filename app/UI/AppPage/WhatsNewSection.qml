// What the release on offer brings: its version and date (with the channel's pill for a
// pre-release) and its notes, or that there are none. Without a release on offer the
// section takes no room at all.
import QtQuick
import Zembrot.Pello

Item {
    id: section

    property var whatsNew: ({})     // AppPageModel.whatsNew
    property string accent

    readonly property bool shown: whatsNew.shown === true

    visible: shown
    implicitHeight: shown ? body.implicitHeight : 0

    Column {
        id: body
        width: section.width
        spacing: 14

        SectionHeader {
            width: section.width
            title: L10n.t("app.section.whatsNew")
            trailing: Component {
                Text {
                    objectName: "whatsNewWhen"
                    text: section.whatsNew.relative ?? ""
                    textFormat: Text.PlainText
                    color: Theme.secondaryLabel
                    font: Typography.callout
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }

        Item {
            objectName: "whatsNewCard"
            width: section.width
            height: card.implicitHeight + 40

            Surface {
                anchors.fill: parent
                cornerRadius: 20
            }
            Column {
                id: card
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12

                Row {
                    spacing: 8
                    Text {
                        objectName: "whatsNewVersion"
                        anchors.verticalCenter: parent.verticalCenter
                        text: section.whatsNew.versionLine ?? ""
                        textFormat: Text.PlainText
                        color: Cards.paletteText(section.accent, Theme.dark)
                        font.family: Typography.family
                        font.pixelSize: Typography.subheadline.pixelSize
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                    BetaPill {
                        objectName: "whatsNewPill"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: (section.whatsNew.channel ?? "") !== ""
                        channel: section.whatsNew.channel || "beta"
                    }
                }
                ReleaseNotesText {
                    objectName: "whatsNewNotes"
                    // Notes of blank lines only say nothing, not that there are none.
                    visible: section.whatsNew.hasNotes === true && blocks.length > 0
                    width: card.width
                    blocks: section.whatsNew.blocks ?? []
                }
                Text {
                    objectName: "whatsNewNoNotes"
                    visible: section.whatsNew.hasNotes !== true
                    width: card.width
                    text: section.whatsNew.noNotes ?? ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.secondaryLabel
                    font: Typography.body
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
        }
    }
}
