// The line between groups of a PelloMenu.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

MenuSeparator {
    topPadding: 4
    bottomPadding: 4
    contentItem: Rectangle {
        implicitHeight: 1
        color: Theme.separator
    }
}
