// The platform's regular translucent material, as a translucent fill in the window's own
// light or dark: Qt Quick has no blur behind an item without shader effects.
import QtQuick
import Zembrot.Pello

Rectangle {
    color: Theme.dark ? Qt.rgba(0.19, 0.19, 0.21, 0.78) : Qt.rgba(1, 1, 1, 0.74)
    border.width: 0.5
    border.color: Theme.dark ? Qt.rgba(1, 1, 1, 0.08) : Qt.rgba(0, 0, 0, 0.06)
    Accessible.ignored: true
}
