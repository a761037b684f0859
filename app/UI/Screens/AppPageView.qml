// One app's page: the hero on the app's colours, then its sections (facts, the error
// callout with its recovery, the beta note, screenshots, what's new and information),
// under a bar with Back that shows the app's name and action once the hero has scrolled
// away, and the screenshot viewer over it all. An app the snapshot doesn't know (any more)
// shows that, with the way back.
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zembrot.Pello

Rectangle {
    id: page

    property PelloModel model
    property WindowShell shell
    property string appId
    // The screenshot shown full size; -1 for none.
    property int shownScreenshot: -1

    readonly property bool known: pageModel.known
    readonly property bool compact: known && pageModel.compact(scroll.contentY)
    readonly property alias pageModel: pageModel
    readonly property alias hero: hero
    readonly property alias bar: bar
    // The sections, in page order; each shows only what its app has.
    readonly property alias facts: factsSlot
    readonly property alias betaNote: betaNoteSlot
    readonly property alias gallery: gallerySlot
    readonly property alias whatsNew: whatsNewSlot
    readonly property alias information: informationSlot
    readonly property alias viewer: viewer

    objectName: "appPage-" + appId
    color: Theme.canvas

    AppPageModel {
        id: pageModel
        model: page.model
        appId: page.appId
    }

    Flickable {
        id: scroll
        objectName: "appPageScroll"
        anchors.fill: parent
        visible: page.known
        contentWidth: width
        contentHeight: content.height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        // Clear of the bar that the scrolled page shows over its top.
        FollowsFocus {
            flickable: scroll
            topMargin: bar.height + 8
            coveredTop: bar.height
        }

        Column {
            id: content
            width: scroll.width

            AppHero {
                id: hero
                width: parent.width
                height: implicitHeight
                app: pageModel.app
                status: pageModel.status
                pello: page.model
                // The bar is over the page's top, as a window's toolbar would be.
                topInset: bar.height
                scrolled: scroll.contentY
            }

            Item {
                width: parent.width
                height: sections.implicitHeight + 44

                ColumnLayout {
                    id: sections
                    objectName: "appPageSections"
                    x: (parent.width - Math.min(parent.width, Theme.column)) / 2 + Theme.margin
                    width: Math.min(parent.width, Theme.column) - 2 * Theme.margin
                    spacing: 34

                    AppFactsStrip {
                        id: factsSlot
                        objectName: "factsStrip"
                        Layout.fillWidth: true
                        facts: pageModel.facts
                        accent: pageModel.app.accent ?? ""
                    }
                    ErrorCallout {
                        id: callout
                        objectName: "appPageCallout"
                        Layout.fillWidth: true
                        readonly property var shown: pageModel.callout
                        visible: shown.shown === true
                        message: shown.message ?? ""
                        actionTitle: shown.title ? shown.title : undefined
                        action: shown.title ? (() => pageModel.recover()) : undefined
                        details: shown.details ?? ""
                    }
                    BetaNote {
                        id: betaNoteSlot
                        objectName: "betaNote"
                        Layout.fillWidth: true
                        visible: pageModel.betaNote.shown === true
                        title: pageModel.betaNote.title ?? ""
                        detail: pageModel.betaNote.detail ?? ""
                        spoken: pageModel.betaNote.spoken ?? ""
                    }
                    ScreenshotGallery {
                        id: gallerySlot
                        objectName: "gallery"
                        Layout.fillWidth: true
                        visible: pageModel.screenshots.length > 0
                        screenshots: pageModel.screenshots
                        accent: pageModel.app.accent ?? ""
                        thumbnailHeight: 340
                        onOpen: (index) => page.shownScreenshot = index
                    }
                    WhatsNewSection {
                        id: whatsNewSlot
                        objectName: "whatsNew"
                        Layout.fillWidth: true
                        whatsNew: pageModel.whatsNew
                        accent: pageModel.app.accent ?? ""
                    }
                    InformationSection {
                        id: informationSlot
                        objectName: "information"
                        Layout.fillWidth: true
                        rows: pageModel.information
                        appId: page.appId
                        pello: page.model
                    }
                }
            }
        }
    }

    ContentUnavailable {
        objectName: "unknownApp"
        anchors.fill: parent
        anchors.topMargin: bar.height
        visible: !page.known
        symbol: "questionmark.app.dashed"
        title: L10n.t("error.unknownApp")
        actions: Component {
            CapsuleButton {
                objectName: "unknownAppBack"
                kind: "filled"
                size: "regular"
                accent: Design.brand
                surface: "window"
                text: L10n.t("action.back")
                onClicked: page.model.path = []
            }
        }
    }

    AppPageBar {
        id: bar
        objectName: "appPageBar"
        anchors.left: parent.left
        anchors.right: parent.right
        app: page.known ? pageModel.app : ({})
        pello: page.model
        compact: page.compact
        onBack: page.shell.back()
    }

    // The full-size screenshot over the whole page while one is chosen; it keeps showing
    // the last one while it fades out.
    ScreenshotViewer {
        id: viewer
        objectName: "screenshotViewer"
        readonly property bool open: page.shownScreenshot >= 0
        anchors.fill: parent
        screenshots: pageModel.screenshots
        index: page.viewerShows
        opacity: open ? 1 : 0
        scale: open ? 1 : 0.98
        visible: opacity > 0
        enabled: open
        Behavior on opacity { NumberAnimation { duration: 220; easing: Design.easeOut() } }
        Behavior on scale { NumberAnimation { duration: 220; easing: Design.easeOut() } }
        onShow: (index) => page.shownScreenshot = index
    }
    property int viewerShows: -1
    onShownScreenshotChanged: if (shownScreenshot >= 0) viewerShows = shownScreenshot
    // No screenshots left, nothing to show: the viewer closes.
    Connections {
        target: pageModel
        function onScreenshotsChanged() {
            if (pageModel.screenshots.length === 0)
                page.shownScreenshot = -1
        }
    }

    // The mouse's back button goes back too.
    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: page.shell.back()
    }
}
