import QtQuick

// The Updates screen. Until it lands it only holds the central model; opening an app
// from a row will set model.path to that app's one route.
Item {
    id: root
    property var model
}
