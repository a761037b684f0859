// A list screen's frame over its backdrop: the header, a callout, the offline banner in
// both forms, a grouped card of status rows, and the empty state in both forms.
import QtQuick
import QtQuick.Layouts
import QtQuick.Window
import Zembrot.Pello

Window {
    id: window
    width: 1280
    height: 1180
    visible: true
    color: Theme.canvas
    title: "scaffold"

    readonly property var apps: [
        { id: "notes", name: "Notes", accent: "#f5a623", iconUrl: "" },
        { id: "paint", name: "Paint", accent: "#e0457b", iconUrl: "" },
        { id: "tasks", name: "Tasks", accent: "#2bb673", iconUrl: "" },
        { id: "vault", name: "Vault", accent: "#3a7bd5", iconUrl: "" },
        { id: "extra", name: "Extra", accent: "#888888", iconUrl: "" }
    ]

    QtObject {
        id: categories
        property var discoverCategories: ["utilities", "graphics", "writing", "security", "Made-Up"]
        property string discoverCategory: "graphics"
    }

    ListModel {
        id: rows
        ListElement { name: "Notes"; chip: "upToDate" }
        ListElement { name: "Paint"; chip: "updateAvailable" }
        ListElement { name: "Tasks"; chip: "readyToInstall" }
        ListElement { name: "Vault"; chip: "updating" }
        ListElement { name: "Shop"; chip: "store" }
        ListElement { name: "Self"; chip: "updatesItself" }
    }

    ScreenScroll {
        anchors.fill: parent
        maxWidth: Theme.column
        spacing: 28
        header: ScreenHeader {
            title: "Library"
            subtitle: "6 apps installed"
            accessory: Text { text: "Sorted by name"; font: Typography.body; color: Theme.secondaryLabel }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 16

            CategoryChips {
                Layout.fillWidth: true
                pelloModel: categories
            }
            ErrorCallout {
                Layout.fillWidth: true
                message: "The update of Paint could not be verified, so it was not installed. The version you have keeps working."
                details: "signature mismatch for paint-2.4.1.AppImage"
                actionTitle: "Try Again"
                action: () => {}
            }
            OfflineBanner {
                Layout.fillWidth: true
                fetchedAt: now - 10800
            }
            OfflineBanner {
                Layout.fillWidth: true
                fetchedAt: null
            }
            GroupCard {
                Layout.fillWidth: true
                title: "Updates"
                trailing: Text { text: "Check Now"; font: Typography.body; color: Theme.accent }
                DividedForEach {
                    model: rows
                    inset: 18
                    row: HoverRow {
                        action: model.index % 2 === 0 ? () => {} : null
                        RowLayout {
                            width: parent.width
                            Text { text: model.name; font: Typography.headline; color: Theme.label; Layout.fillWidth: true }
                            StatusText { chip: model.chip }
                        }
                    }
                }
            }
            SectionHeader {
                Layout.fillWidth: true
                title: "Nothing to show"
                detail: "Both forms of the empty state"
                trailing: Text { text: "See All"; font: Typography.body; color: Theme.accent }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 16
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    implicitHeight: withApps.implicitHeight
                    Surface { anchors.fill: parent; cornerRadius: 18 }
                    EmptyStateView {
                        id: withApps
                        width: parent.width
                        title: "No updates waiting"
                        detail: "Every app you have installed is up to date. Pello checks again in the background and tells you when something new arrives."
                        apps: window.apps
                        symbol: "checkmark.circle.fill"
                    }
                }
                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    implicitHeight: noApps.implicitHeight
                    Surface { anchors.fill: parent; cornerRadius: 18 }
                    EmptyStateView {
                        id: noApps
                        width: parent.width
                        title: "Nothing installed yet"
                        detail: "Apps you get from Discover show up here."
                        apps: []
                        actions: CapsuleButton { text: "Browse Apps"; kind: "filled" }
                    }
                }
            }
        }
    }
}
