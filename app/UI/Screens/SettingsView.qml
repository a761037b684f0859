import QtQuick

// The settings window's content. Until its screen lands it only holds the central model;
// its tab view will bind to model.settingsTab.
Item {
    id: root
    property var model
    implicitWidth: 540
}
