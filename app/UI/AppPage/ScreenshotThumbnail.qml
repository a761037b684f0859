// One screenshot of the strip: the picture cropped to fill a rounded card, a quiet tile
// until it has loaded, rising with a glow of the app's colour under the pointer.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Liftable {
    id: thumbnail

    property var screenshot: ({})   // one of AppPageModel.screenshots
    property string accent

    signal clicked()

    glow: Cards.paletteGlow(accent)
    cornerRadius: 14
    lift: 4

    AbstractButton {
        id: button
        objectName: "thumbnailButton"
        anchors.fill: parent
        hoverEnabled: true
        text: thumbnail.screenshot.label ?? ""
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: clicked()
        background: null
        contentItem: Item {
            Shadow {
                anchors.fill: parent
                radius: 14
                blur: 16
                offsetY: 8
                color: Qt.rgba(0, 0, 0, 0.12)
            }
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: Theme.cardFill
            }
            // Stays while there is no picture: none yet, an address that isn't one, or a
            // load that failed.
            Rectangle {
                objectName: "thumbnailPlaceholder"
                anchors.fill: parent
                radius: 14
                color: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.06)
                opacity: 1 - picture.shown
                visible: opacity > 0
            }
            RemoteImage {
                id: picture
                objectName: "thumbnailImage"
                anchors.fill: parent
                url: Icons.address(thumbnail.screenshot.url ?? "")
                fillMode: RemoteImage.Fill
                cornerRadius: 14
            }
            Rectangle {
                anchors.fill: parent
                radius: 14
                color: "transparent"
                border.width: 0.5
                border.color: Theme.cardStroke
            }
        }
        onClicked: thumbnail.clicked()

        // Hugging the picture's edge: the strip clips 2 beyond it.
        FocusRing {
            gap: 0
            shapeRadius: 14
        }
    }
}
