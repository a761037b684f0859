// The Discover screen: the catalog's apps as cards under a search field, the coming-soon
// apps, and above them the note about adopted apps. The search field takes the focus when
// the model asks for a search. A card opens its app's page.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

ScreenScroll {
    id: page

    property PelloModel model
    property WindowShell shell

    readonly property bool searching: model && model.searchText.trim().length > 0
    // Kept by id: a download's progress changes its card, never the list.
    readonly property AppListModel apps: !model ? null : searching ? model.lists.discover : model.lists.discoverGrid
    readonly property var state: shell ? shell.discover : ({ kind: "loading" })
    readonly property string catalogKind: state.kind === "offlineNotice" ? "unavailable"
                                          : state.kind === "loading" ? "loading" : "ready"

    objectName: "discoverView"
    topPadding: 26
    spacing: 22

    header: ScreenHeader {
        title: L10n.t("discover.title")
        subtitle: L10n.t("discover.subtitle")
        accessory: Component {
            DiscoverSearchField {
                model: page.model
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        Layout.topMargin: 6
        spacing: 20

        AdoptionNote {
            id: note
            Layout.fillWidth: true
            model: page.model
            shell: page.shell
            opacity: page.shell && page.shell.showsAdoptionNote ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: Easing.OutQuad }
            }
        }

        CategoryChips {
            visible: !page.searching && page.catalogKind === "ready" && page.model.discoverCategories.length > 0
            Layout.fillWidth: true
            pelloModel: page.model
        }

        AppGrid {
            objectName: "discoverGrid"
            visible: page.catalogKind === "ready"
            Layout.fillWidth: true
            pello: page.model
            source: page.apps
        }

        Text {
            visible: page.searching && page.apps !== null && page.apps.count === 0
            Layout.fillWidth: true
            Layout.topMargin: 40
            horizontalAlignment: Text.AlignHCenter
            text: L10n.f("discover.noResults", [page.model ? page.model.searchText.trim() : ""])
            color: Theme.secondaryLabel
            font: Typography.title3
            wrapMode: Text.Wrap
        }

        ColumnLayout {
            visible: !page.searching && page.catalogKind === "ready" && page.model.lists.comingSoon.count > 0
            Layout.fillWidth: true
            Layout.topMargin: 12
            spacing: 14

            SectionHeader {
                Layout.fillWidth: true
                title: L10n.t("discover.section.comingSoon")
            }
            Flow {
                Layout.fillWidth: true
                spacing: 18
                Repeater {
                    model: page.model ? page.model.lists.comingSoon : null
                    ComingSoonCard {
                        required property var model
                        width: Math.min(380, parent.width)
                        pello: page.model
                        app: model.app
                    }
                }
            }
        }

        // Before the first catalog: the cards' places, waiting.
        ColumnLayout {
            visible: page.catalogKind === "loading"
            Layout.fillWidth: true
            Layout.topMargin: 8
            spacing: 18

            Grid {
                id: placeholders
                Layout.fillWidth: true
                columns: Cards.gridColumns(width).count
                columnSpacing: 18
                rowSpacing: 18
                Repeater {
                    model: 6
                    Rectangle {
                        width: (placeholders.width - (placeholders.columns - 1) * 18) / placeholders.columns
                        height: 106
                        radius: 22
                        color: Theme.cardFill
                        border.width: 0.5
                        border.color: Theme.cardStroke
                        Rectangle {
                            x: 16
                            anchors.verticalCenter: parent.verticalCenter
                            width: 74 * 0.8
                            height: width
                            radius: width * 0.225
                            color: Theme.quaternaryLabel
                        }
                        Column {
                            x: 104
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 9
                            Rectangle { width: 120; height: 11; radius: 5.5; color: Theme.quaternaryLabel }
                            Rectangle { width: 180; height: 9; radius: 4.5; color: Theme.quaternaryLabel; opacity: 0.6 }
                        }
                        SequentialAnimation on opacity {
                            running: page.catalogKind === "loading" && !Appearance.reduceMotion
                            loops: Animation.Infinite
                            NumberAnimation { to: 0.55; duration: 900; easing.type: Easing.InOutQuad }
                            NumberAnimation { to: 1.0; duration: 900; easing.type: Easing.InOutQuad }
                        }
                    }
                }
            }
            Text {
                Layout.alignment: Qt.AlignHCenter
                text: L10n.t("discover.loading")
                color: Theme.secondaryLabel
                font: Typography.body
            }
        }

        EmptyStateView {
            visible: page.catalogKind === "unavailable"
            Layout.fillWidth: true
            Layout.topMargin: 30
            symbol: "wifi.slash"
            title: page.state.notice ?? ""
        }
    }
}
