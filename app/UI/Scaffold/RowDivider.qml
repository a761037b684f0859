// The separator between rows, starting `inset` in from the leading edge.
import QtQuick
import Zembrot.Pello

Item {
    id: divider

    property real inset: 0

    implicitHeight: 1
    Accessible.ignored: true

    Rectangle {
        x: divider.inset
        width: Math.max(0, divider.width - divider.inset)
        height: 1
        color: Theme.separator
    }
}
