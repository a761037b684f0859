// An entrance's start: `appeared` turns true `delay` seconds after the view that holds this
// comes on screen, so the views reading it play their own animations; with animations off
// it is true at once, and they show their final state. It never turns false again.
import QtQuick

Timer {
    id: appear

    property bool animates: true
    property real delay: 0.1
    property bool appeared: false

    interval: Math.round(delay * 1000)
    running: animates && !appeared
    onTriggered: appeared = true
    Component.onCompleted: if (!animates) appeared = true
}
