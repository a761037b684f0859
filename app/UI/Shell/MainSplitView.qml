// The sidebar beside the detail column. The detail is a stack whose root is the selected
// section's screen and whose pages are the navigation path's apps, last on top; the stack
// follows the path by popping and pushing only what differs.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

SplitView {
    id: split

    property PelloModel model
    property WindowShell shell

    readonly property alias stack: stack

    orientation: Qt.Horizontal

    handle: Rectangle {
        implicitWidth: 1
        color: Theme.separator
        // A wider grip than the line it draws.
        containmentMask: Item {
            x: -3
            width: 7
            height: split.height
        }
    }

    SidebarView {
        SplitView.minimumWidth: 190
        SplitView.preferredWidth: 210
        SplitView.maximumWidth: 280
        shell: split.shell
    }

    StackView {
        id: stack
        objectName: "detailStack"
        SplitView.fillWidth: true
        SplitView.minimumWidth: 400
        clip: true

        // The section whose screen is the stack's root.
        property string rootSection: ""
        readonly property int duration: Appearance.reduceMotion ? 0 : 220

        pushEnter: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 0; to: 1; duration: stack.duration; easing.type: Easing.OutQuad }
                NumberAnimation { property: "x"; from: 24; to: 0; duration: stack.duration; easing.type: Easing.OutQuad }
            }
        }
        pushExit: Transition {
            NumberAnimation { property: "opacity"; from: 1; to: 0; duration: stack.duration; easing.type: Easing.OutQuad }
        }
        popEnter: Transition {
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: stack.duration; easing.type: Easing.OutQuad }
        }
        popExit: Transition {
            ParallelAnimation {
                NumberAnimation { property: "opacity"; from: 1; to: 0; duration: stack.duration; easing.type: Easing.OutQuad }
                NumberAnimation { property: "x"; from: 0; to: 24; duration: stack.duration; easing.type: Easing.OutQuad }
            }
        }

        function sectionScreen(section) {
            switch (section) {
            case "library": return libraryScreen
            case "updates": return updatesScreen
            case "account": return accountScreen
            default: return discoverScreen
            }
        }

        // The app ids of the pages above the root, bottom first.
        function shownPath() {
            const ids = []
            for (let i = 1; i < depth; ++i)
                ids.push(get(i, StackView.DontLoad).appId)
            return ids
        }

        function sync() {
            if (!split.shell || !split.model)
                return
            if (rootSection !== split.shell.section) {
                clear(StackView.Immediate)
                push(sectionScreen(split.shell.section), { model: split.model, shell: split.shell },
                     StackView.Immediate)
                rootSection = split.shell.section
            }
            const change = split.shell.stackChange(shownPath())
            if (change.pops > 0)
                pop(get(depth - 1 - change.pops, StackView.DontLoad))
            for (const id of change.pushes)
                push(appPage, { model: split.model, shell: split.shell, appId: id })
        }

        Component.onCompleted: sync()

        Connections {
            target: split.model
            function onPathChanged() { stack.sync() }
            function onSectionChanged() { stack.sync() }
        }
    }

    Component {
        id: discoverScreen
        DiscoverView {}
    }
    Component {
        id: libraryScreen
        LibraryView {}
    }
    Component {
        id: updatesScreen
        UpdatesView {}
    }
    Component {
        id: accountScreen
        AccountScreen {}
    }
    Component {
        id: appPage
        AppPageView {}
    }
}
