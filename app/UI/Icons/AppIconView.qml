// An app's icon from its catalog address, over its tile, which shows until the icon has
// faded in and stays when there is no icon. Decorative: hidden from accessibility.
import QtQuick
import Zembrot.Pello

Item {
    id: icon

    property string name
    property string accent
    property string iconUrl
    property real size: 64

    readonly property alias ready: remote.ready

    width: size
    height: size
    Accessible.ignored: true

    AppTile {
        anchors.fill: parent
        name: icon.name
        accent: icon.accent
        size: icon.size
        opacity: 1 - remote.shown
        visible: opacity > 0
    }
    RemoteImage {
        id: remote
        objectName: "remoteImage"
        anchors.fill: parent
        url: Icons.address(icon.iconUrl)
        pointSize: icon.size
        fillMode: RemoteImage.Fit
    }
}
