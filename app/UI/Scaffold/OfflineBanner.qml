// Tells the user the catalog cannot be reached and how old the catalog on screen is,
// with Retry. A screen that knows why the check failed gives its words and symbol; without
// them the banner says the computer is offline, its phrase worked out when the banner is
// drawn. It runs no timer.
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: banner

    property var fetchedAt: null    // seconds since 1970, or null when never fetched
    property var retry: () => {}
    property real now: Scaffold.now()

    property string text: Scaffold.offlineText(fetchedAt, now)
    property string symbol: "wifi.slash"

    implicitWidth: row.implicitWidth + 28
    implicitHeight: row.implicitHeight + 18

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: Theme.quaternaryLabel
        opacity: 0.5
    }

    RowLayout {
        id: row
        x: 14
        y: 9
        width: banner.width - 28
        spacing: 10

        SymbolGlyph {
            objectName: "bannerSymbol"
            name: banner.symbol
            color: Theme.secondaryLabel
            pixelSize: 14
            Layout.alignment: Qt.AlignVCenter
        }
        Text {
            objectName: "bannerText"
            Layout.fillWidth: true
            Layout.alignment: Qt.AlignVCenter
            text: banner.text
            wrapMode: Text.Wrap
            color: Theme.secondaryLabel
            font: Typography.callout
        }
        CapsuleButton {
            objectName: "bannerRetry"
            Layout.alignment: Qt.AlignVCenter
            text: L10n.t("action.retry")
            kind: "tinted"
            size: "small"
            surface: "window"
            accent: Design.brand
            onClicked: banner.retry()
        }
    }
}
