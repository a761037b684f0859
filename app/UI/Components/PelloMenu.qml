// A pull-down or context menu in the window's colours: the one menu style of the
// application, for the menu bar's pull-downs and the apps' menus alike.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Menu {
    padding: 5
    font: Typography.body
    background: Rectangle {
        implicitWidth: 220
        radius: 8
        // Opaque: a menu lies over the page, and the dark card fill is nearly clear.
        color: Qt.tint(Theme.canvas, Theme.cardFill)
        border.width: 0.5
        border.color: Theme.cardStroke
    }
}
