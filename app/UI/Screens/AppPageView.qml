// One app's page: the hero on the app's colours, then its sections (the error callout with
// its recovery, and the facts, notes, screenshots and information), under a bar with Back
// that shows the app's name and action once the hero has scrolled away. An app the
// snapshot doesn't know (any more) shows that, with the way back.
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
    // The sections' places, in page order; each shows only what its app has.
    readonly property alias facts: factsSlot
    readonly property alias betaNote: betaNoteSlot
    readonly property alias gallery: gallerySlot
    readonly property alias whatsNew: whatsNewSlot
    readonly property alias information: informationSlot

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

                    Item { id: factsSlot; objectName: "factsSlot"; visible: false; Layout.fillWidth: true }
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
                    Item { id: betaNoteSlot; objectName: "betaNoteSlot"; visible: false; Layout.fillWidth: true }
                    Item { id: gallerySlot; objectName: "gallerySlot"; visible: false; Layout.fillWidth: true }
                    Item { id: whatsNewSlot; objectName: "whatsNewSlot"; visible: false; Layout.fillWidth: true }
                    Item { id: informationSlot; objectName: "informationSlot"; visible: false; Layout.fillWidth: true }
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
                Accessible.onPressAction: clicked()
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

    // The mouse's back button goes back too.
    TapHandler {
        acceptedButtons: Qt.BackButton
        onTapped: page.shell.back()
    }
}
