// The Discover screen: under its header and search field, the banner while the last check
// failed with an older catalog, the note about adopted apps, and one state of the catalog:
// the search results (or that there are none), the featured carousel with the apps and the
// coming soon ones, the notice with Retry when no catalog was ever fetched and the check
// failed, or the wait for the first catalog. Which state shows is decided in C++
// (WindowShell.discover); the search field takes the focus when the model asks for a search.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

ScreenScroll {
    id: page

    property PelloModel model
    property WindowShell shell

    // {kind, searching, banner, bannerText, notice, symbol, fetchedAt}; read once per change,
    // as it searches.
    readonly property var discover: shell ? shell.discover : ({ kind: "loading" })
    readonly property string kind: discover.kind

    objectName: "discoverView"
    topPadding: 26
    spacing: 36

    PelloCommands {
        id: commands
        model: page.model
    }

    // The lists the cards show, kept by app id in the central model: a new snapshot keeps
    // each card, and a download's progress changes only its app's row.
    readonly property ListModels lists: model ? model.lists : null

    // The Find command focuses the field in the header, which scrolls with the page:
    // bring the header into view with it.
    Connections {
        target: page.model
        function onSearchRequestsChanged() { page.reveal(page.headerItem) }
    }

    header: ScreenHeader {
        title: L10n.t("discover.title")
        subtitle: page.discover.searching ? "" : L10n.t("discover.subtitle")
        // The field stays put as the subtitle goes when typing starts.
        holdsSubtitleLine: true
        accessory: Component {
            DiscoverSearchField {
                model: page.model
            }
        }
    }

    ColumnLayout {
        id: entries
        Layout.fillWidth: true
        spacing: 36

        OfflineBanner {
            objectName: "offlineBanner"
            visible: page.discover.banner === true
            Layout.fillWidth: true
            fetchedAt: page.discover.fetchedAt ?? null
            text: page.discover.bannerText ?? ""
            symbol: page.discover.symbol ?? ""
            retry: () => commands.trigger("checkForUpdates")
        }

        AdoptionNote {
            Layout.fillWidth: true
            model: page.model
            shell: page.shell
            opacity: page.shell && page.shell.showsAdoptionNote ? 1 : 0
            visible: opacity > 0
            Behavior on opacity {
                NumberAnimation { duration: 200; easing.type: Easing.OutQuad }
            }
        }

        // Search results: made only while there are some.
        Loader {
            objectName: "discoverResults"
            active: page.kind === "results"
            visible: active
            Layout.fillWidth: true
            sourceComponent: AppGrid {
                objectName: "resultsGrid"
                width: entries.width
                scroller: page.flickable
                pello: page.model
                source: page.lists ? page.lists.discover : null
            }
        }

        ContentUnavailable {
            objectName: "noResults"
            visible: page.kind === "noResults"
            Layout.fillWidth: true
            Layout.minimumHeight: 280
            symbol: "magnifyingglass"
            // The text as typed, surrounding spaces included.
            title: L10n.f("discover.noResults", [page.model ? page.model.searchText : ""])
        }

        ColumnLayout {
            id: browse
            objectName: "discoverBrowse"
            visible: page.kind === "browse"
            Layout.fillWidth: true
            spacing: 36

            FeaturedCarousel {
                objectName: "featuredCarousel"
                visible: count > 0
                Layout.fillWidth: true
                apps: page.lists ? page.lists.featured : null
                pello: page.model
                scroller: page.flickable
            }

            ColumnLayout {
                objectName: "appsSection"
                visible: discoverGrid.count > 0 || (page.model !== null && page.model.discoverCategory !== "")
                Layout.fillWidth: true
                spacing: 16

                SectionHeader {
                    Layout.fillWidth: true
                    title: L10n.t("discover.section.apps")
                }
                CategoryChips {
                    objectName: "categoryChips"
                    visible: page.model !== null && page.model.discoverCategories.length > 0
                    Layout.fillWidth: true
                    // The row keeps room for a chip's focus ring around the chips; the
                    // chips themselves line up with the column.
                    Layout.leftMargin: -4
                    Layout.rightMargin: -4
                    Layout.topMargin: -4
                    Layout.bottomMargin: -4
                    pelloModel: page.model
                }
                AppGrid {
                    id: discoverGrid
                    objectName: "discoverGrid"
                    Layout.fillWidth: true
                    scroller: page.flickable
                    pello: page.model
                    source: page.lists ? page.lists.discoverGrid : null
                }
            }

            ColumnLayout {
                objectName: "comingSoonSection"
                visible: comingSoonGrid.count > 0
                Layout.fillWidth: true
                spacing: 16

                SectionHeader {
                    Layout.fillWidth: true
                    title: L10n.t("discover.section.comingSoon")
                }
                // Every announced app, whatever the category.
                CardGrid {
                    id: comingSoonGrid
                    objectName: "comingSoonGrid"
                    Layout.fillWidth: true
                    source: page.lists ? page.lists.comingSoon : null
                    minimumWidth: 280
                    spacing: 16
                    maximumWidth: 420
                    cardHeight: 80
                    scroller: page.flickable
                    card: Component {
                        ComingSoonCard {
                            pello: page.model
                        }
                    }
                }
            }
        }

        ContentUnavailable {
            objectName: "offlineNotice"
            visible: page.kind === "offlineNotice"
            Layout.fillWidth: true
            Layout.minimumHeight: 320
            symbol: page.discover.symbol ?? ""
            title: page.discover.notice ?? ""
            actions: Component {
                CapsuleButton {
                    objectName: "offlineRetry"
                    text: L10n.t("action.retry")
                    kind: "filled"
                    size: "regular"
                    accent: Design.brand
                    surface: "window"
                    onClicked: commands.trigger("checkForUpdates")
                }
            }
        }

        Item {
            objectName: "discoverLoading"
            visible: page.kind === "loading"
            Layout.fillWidth: true
            Layout.minimumHeight: 320

            Column {
                anchors.centerIn: parent
                spacing: 12
                Spinner {
                    objectName: "loadingSpinner"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 24
                    height: 24
                }
                Text {
                    objectName: "loadingText"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: L10n.t("discover.loading")
                    color: Theme.secondaryLabel
                    font: Typography.body
                }
            }
        }
    }
}
