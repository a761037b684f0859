// An app's screenshots: a titled strip of thumbnails of one height that scrolls sideways
// and comes to rest on a thumbnail's edge, with a pair of arrows in the header. Pressing a
// thumbnail asks the page to open the viewer on it; the viewer never moves the strip.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Column {
    id: gallery

    property var screenshots: []    // AppPageModel.screenshots
    property string accent
    property real thumbnailHeight: 340
    // The strip's position as a thumbnail's index; null until the user or an arrow moves it.
    property var current: null

    readonly property int count: screenshots.length
    readonly property alias strip: strip

    signal open(int index)

    spacing: 14

    // One arrow of the header: steps `current` and scrolls the strip there with a spring.
    component Arrow: AbstractButton {
        id: arrow
        property string symbol
        property int step
        readonly property var rule: AppPageRules.arrow(gallery.current, step, gallery.count)
        width: 28
        height: 28
        enabled: rule.enabled
        opacity: enabled ? 1 : 0.35
        Accessible.role: Accessible.Button
        Accessible.name: text
        Accessible.onPressAction: clicked()
        background: Rectangle {
            radius: 14
            color: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.07)
        }
        FocusRing {
            shapeRadius: 14
        }
        contentItem: Item {
            SymbolGlyph {
                anchors.centerIn: parent
                name: arrow.symbol
                pixelSize: 12
                color: Theme.label
            }
        }
        onClicked: gallery.scrollTo(rule.target)
    }

    function scrollTo(index) {
        current = index
        // Where the strip would rest with that thumbnail first, found by going there and
        // back at once; the spring then moves it.
        const from = strip.contentX
        strip.positionViewAtIndex(index, ListView.Beginning)
        const to = strip.contentX
        strip.contentX = from
        glide.to = to
        glide.restart()
    }

    SectionHeader {
        width: gallery.width
        title: L10n.t("app.section.screenshots")
        trailing: gallery.count >= 2 ? arrows : null
    }
    Component {
        id: arrows
        Row {
            spacing: 8
            Arrow {
                objectName: "galleryPrevious"
                symbol: "chevron.left"
                text: L10n.t("a11y.previousScreenshot")
                step: -1
            }
            Arrow {
                objectName: "galleryNext"
                symbol: "chevron.right"
                text: L10n.t("a11y.nextScreenshot")
                step: 1
            }
        }
    }

    // The strip is as tall as its thumbnails in the column; it reaches 24 further above and
    // below, where the thumbnails' shadows and lift are drawn.
    Item {
        width: gallery.width
        height: gallery.thumbnailHeight

        ListView {
            id: strip
            objectName: "galleryStrip"
            y: -24
            width: parent.width
            height: gallery.thumbnailHeight + 48
            orientation: ListView.Horizontal
            spacing: 18
            leftMargin: 2
            rightMargin: 2
            clip: true
            snapMode: ListView.SnapToItem
            boundsBehavior: Flickable.StopAtBounds
            currentIndex: -1
            keyNavigationEnabled: false
            highlightFollowsCurrentItem: false
            model: gallery.screenshots

            // Only the user's own scrolling says where the strip is.
            onMovementEnded: {
                let index = indexAt(contentX + leftMargin + 1, height / 2)
                if (index < 0)
                    index = indexAt(contentX + leftMargin + spacing + 1, height / 2)
                if (index >= 0)
                    gallery.current = index
            }

            NumberAnimation {
                id: glide
                target: strip
                property: "contentX"
                duration: Design.springDuration(0.45, 0.9)
                easing: Design.springCurve(0.45, 0.9)
            }

            delegate: Item {
                id: cell
                required property var modelData
                required property int index
                width: AppPageRules.thumbnailWidth(modelData.width, modelData.height, gallery.thumbnailHeight)
                height: strip.height

                ScreenshotThumbnail {
                    objectName: "thumbnail-" + cell.index
                    y: 24
                    width: cell.width
                    height: gallery.thumbnailHeight
                    screenshot: cell.modelData
                    accent: gallery.accent
                    onClicked: gallery.open(cell.index)
                }
            }
        }
    }
}
