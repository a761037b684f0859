// A row of app icons, each lying under the one before it and overlapping it by a third of
// its width. Kept by id, so an icon that stays keeps its picture across refreshes.
// Decorative: hidden from assistive technology.
import QtQuick
import Zembrot.Pello

Row {
    id: stack

    property var apps: []       // app values
    property real size: 38

    spacing: -0.32 * size
    Accessible.ignored: true

    Repeater {
        id: icons
        model: AppListModel { apps: stack.apps }
        delegate: AppIconView {
            required property var app
            required property int index
            objectName: "stackIcon-" + app.id
            z: icons.count - index
            name: app.name ?? ""
            accent: app.accent ?? ""
            iconUrl: app.iconUrl ?? ""
            size: stack.size
        }
    }
}
