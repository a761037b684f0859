// The Library screen: the apps installed on this computer as cards sorted by name, with a
// filter for those that have something pending. With nothing installed it invites the
// user to Discover; with nothing pending under the filter it says all is up to date, or
// that the last check failed. The count, the state and the notices' words and apps come
// from C++ (WindowShell.library).
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

ScreenScroll {
    id: page

    property PelloModel model
    property WindowShell shell

    // {kind: "empty", "noUpdates" or "grid"; count; apps; noticeTitle, noticeDetail,
    // noticeSymbol}.
    readonly property var library: shell ? shell.library : ({ kind: "empty", count: 0, apps: [] })
    readonly property int count: library.count ?? 0

    objectName: "libraryView"
    topPadding: 26
    spacing: 28

    header: ScreenHeader {
        title: L10n.t("library.title")
        subtitle: page.count > 0 ? L10n.p("library.subtitle", page.count) : ""
        // With nothing installed there is no count, but the content still starts where it
        // does on every other screen.
        holdsSubtitleLine: true
        accessory: page.count > 0 ? filterComponent : null
    }

    Component {
        id: filterComponent
        LibraryFilterPicker {
            model: page.model
        }
    }

    Item {
        objectName: "libraryEmpty"
        visible: page.library.kind === "empty"
        Layout.fillWidth: true
        implicitHeight: empty.implicitHeight

        Surface {
            anchors.fill: parent
            cornerRadius: 24
        }
        EmptyStateView {
            id: empty
            width: parent.width
            title: L10n.t("library.empty.title")
            detail: page.library.noticeDetail ?? ""
            apps: page.library.kind === "empty" ? page.library.apps : []
            actions: Component {
                CapsuleButton {
                    objectName: "discoverApps"
                    kind: "filled"
                    size: "large"
                    accent: Design.brand
                    surface: "window"
                    text: L10n.t("action.discoverApps")
                    onClicked: if (page.shell) page.shell.select("discover")
                }
            }
        }
    }

    Item {
        objectName: "libraryNoUpdates"
        visible: page.library.kind === "noUpdates"
        Layout.fillWidth: true
        implicitHeight: noUpdates.implicitHeight

        Surface {
            anchors.fill: parent
            cornerRadius: 24
        }
        EmptyStateView {
            id: noUpdates
            width: parent.width
            title: page.library.noticeTitle ?? ""
            detail: page.library.noticeDetail ?? ""
            symbol: page.library.noticeSymbol ?? ""
            apps: page.library.kind === "noUpdates" ? page.library.apps : []
        }
    }

    CardGrid {
        id: grid
        objectName: "libraryGrid"
        visible: page.library.kind === "grid"
        Layout.fillWidth: true
        // Kept by id in the central model: a new snapshot or filter keeps each card.
        source: page.model ? page.model.lists.library : null
        minimumWidth: 400
        spacing: 16
        maximumWidth: 620
        cardHeight: 88
        scroller: page.flickable
        // The filter's spring: the cards move to their places without overshoot.
        springResponse: 0.35
        springDamping: 1.0
        card: Component {
            LibraryCard {
                pello: page.model
            }
        }
    }
}
