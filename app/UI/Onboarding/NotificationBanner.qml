// The sample notice in the notifications picture: the maker's mark or the app's icon, the
// notice's title and body as the real notice words them, on the translucent material.
import QtQuick
import Zembrot.Pello

Item {
    id: banner

    // An app value ({name, accent, iconUrl, latestVersion}); empty for none.
    property var app: ({})
    property var others: []
    property bool everything: true

    readonly property var sample: OnboardingGeometry.banner(app || {}, others || [], everything)

    objectName: "notificationBanner"
    width: 300
    implicitWidth: 300
    implicitHeight: row.implicitHeight + 24
    height: implicitHeight
    Accessible.ignored: true

    Shadow {
        anchors.fill: parent
        radius: 14
        blur: 14
        offsetY: 6
        color: Qt.rgba(0, 0, 0, 0.16)
    }
    MaterialFill {
        anchors.fill: parent
        radius: 14
    }
    Row {
        id: row
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 10
        Item {
            width: 34
            height: 34
            ZembrotMark {
                visible: banner.sample.showsMark
                size: 34
            }
            AppIconView {
                visible: !banner.sample.showsMark
                size: 34
                name: banner.app && banner.app.name ? banner.app.name : ""
                accent: banner.app && banner.app.accent ? banner.app.accent : ""
                iconUrl: banner.app && banner.app.iconUrl ? banner.app.iconUrl : ""
            }
        }
        Column {
            width: row.width - 34 - row.spacing
            spacing: 2
            Text {
                objectName: "bannerTitle"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: banner.sample.title
                color: Theme.label
                font.family: Typography.family
                font.pixelSize: Typography.callout.pixelSize
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "bannerBody"
                width: parent.width
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
                text: banner.sample.body
                color: Theme.secondaryLabel
                font: Typography.callout
            }
        }
    }
}
