// The keyboard focus ring that every control taking the focus draws: an outline 2 wide
// around the shape of the item it is put in, `gap` outside its edge (inside it, for a
// negative gap, where the control fills a room that clips), shown while `control` has the
// keyboard's focus. Its colour stands out at least 3:1 from what it is drawn on: the
// legible accent on the window's surfaces, an app colour's own ink on that colour. The
// control it marks answers Return and Enter as it answers Space.
import QtQuick
import Zembrot.Pello

Rectangle {
    id: ring

    // Whose focus it shows (the item it is put in, unless told).
    property Item control: parent
    // The radius of the corners of the shape it goes around.
    property real shapeRadius: 0
    property real gap: 2
    property color ink: Theme.accentText

    // Qt Quick's controls say whether their focus came from the keyboard; any other item
    // takes the focus only from the keyboard.
    readonly property bool shown: control !== null
                                  && (control.visualFocus !== undefined ? control.visualFocus
                                                                        : control.activeFocus)
    readonly property real reach: gap + border.width

    objectName: "focusRing"
    x: -reach
    y: -reach
    width: parent ? parent.width + 2 * reach : 0
    height: parent ? parent.height + 2 * reach : 0
    radius: Math.max(0, shapeRadius + reach)
    color: "transparent"
    border.width: 2
    border.color: ink
    visible: shown
    Accessible.ignored: true

    ReturnPresses {
        control: ring.control
    }
}
