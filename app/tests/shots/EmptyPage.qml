// A page with nothing in it yet: the frame's header alone over the tinted backdrop.
import QtQuick
import QtQuick.Window
import Zembrot.Pello

Window {
    width: 1280
    height: 720
    visible: true
    color: Theme.canvas
    title: "empty-page"

    ScreenScroll {
        anchors.fill: parent
        maxWidth: Theme.column
        header: ScreenHeader {
            title: "Updates"
            subtitle: "Nothing here yet"
        }
    }
}
