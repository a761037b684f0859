// The top of an app's page on a wash of the app's colours: the large glowing icon beside
// its category, name and tagline, the app's action with its menu, and one line saying
// where the app stands, over a progress bar while a download of known size runs. The
// wash reaches up under the page's bar, so the content starts below it.
import QtQuick
import QtQuick.Controls
import Qt5Compat.GraphicalEffects
import Zembrot.Pello

Item {
    id: hero

    property var app: ({})          // AppPageModel.app
    property var status: ({})       // AppPageModel.status
    property PelloModel pello
    property real topInset: 0
    // How far the page has scrolled past the hero's top.
    property real scrolled: 0

    readonly property alias action: action
    readonly property real contentWidth: Math.min(width, Theme.column) - 2 * Theme.margin

    implicitHeight: topInset + 30 + row.implicitHeight + 44

    Aurora {
        anchors.fill: parent
        accent: hero.app.accent ?? ""
        style: "wash"
    }

    // The content ends at the bar's lower edge as the page scrolls, so Back, pinned in the
    // see-through bar, is never drawn over the icon; the wash still reaches under the bar.
    // Scrolled, it fades out over its top `fade` points rather than being cut through its
    // letters (where the scene is drawn without shaders, it is only cut).
    Item {
        id: content
        readonly property real edge: hero.topInset + Math.max(0, hero.scrolled)
        readonly property real fade: 28
        y: edge
        width: hero.width
        height: Math.max(0, hero.height - edge)
        clip: true
        layer.enabled: hero.scrolled > 0 && height > 0 && GraphicsInfo.api !== GraphicsInfo.Software
        layer.effect: OpacityMask {
            maskSource: Rectangle {
                width: content.width
                height: content.height
                gradient: Gradient {
                    GradientStop { position: 0; color: "transparent" }
                    GradientStop { position: Math.min(1, content.fade / Math.max(1, content.height)); color: "black" }
                }
            }
        }

        // The icon beside the text column, both centred on the taller of the two. Positioners
        // rather than layouts, so the wrapping texts get their height for the width they have.
        Item {
            id: row
            x: (hero.width - Math.min(hero.width, Theme.column)) / 2 + Theme.margin
            y: hero.topInset + 30 - content.edge
            width: hero.contentWidth
            height: Math.max(icon.height, texts.height)
            implicitHeight: height

            GlowingAppIcon {
                id: icon
                objectName: "heroIcon"
                anchors.verticalCenter: parent.verticalCenter
                app: hero.app
                size: 168
                intensity: 1
            }

            Column {
                id: texts
                x: icon.width + 36
                width: Math.max(0, row.width - x)
                anchors.verticalCenter: parent.verticalCenter

                component Gap: Item { width: 1 }

                Row {
                    objectName: "heroPills"
                    spacing: 8
                    Pill {
                        objectName: "categoryPill"
                        anchors.verticalCenter: parent.verticalCenter
                        text: hero.app.categoryName ?? ""
                        symbol: hero.app.categorySymbol ?? ""
                        accent: hero.app.accent ?? ""
                    }
                    BetaPill {
                        objectName: "heroBetaPill"
                        anchors.verticalCenter: parent.verticalCenter
                        visible: (hero.app.prerelease ?? "") !== ""
                        channel: hero.app.prerelease || "beta"
                    }
                }
                Gap { height: 8 }
                Text {
                    objectName: "heroTitle"
                    width: texts.width
                    // The line's height follows the size the name was fitted at.
                    height: contentHeight
                    text: hero.app.name ?? ""
                    textFormat: Text.PlainText
                    color: Theme.label
                    font.family: Typography.family
                    font.pixelSize: 46
                    font.bold: true
                    font.letterSpacing: -1.2
                    // One line, shrinking to 60 % before it is cut.
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 28
                    elide: Text.ElideRight
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Gap { height: 8 }
                Text {
                    objectName: "heroTagline"
                    // Never a line of one word at its end.
                    width: Scaffold.wrapWidth(text, font, texts.width)
                    text: hero.app.tagline ?? ""
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.secondaryLabel
                    font.family: Typography.family
                    font.pixelSize: 21
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                // The action row sits further below the tagline, the status line closer to it.
                Gap { height: 8 + 14 }
                Row {
                    spacing: 12
                    ActionButton {
                        id: action
                        objectName: "heroAction"
                        anchors.verticalCenter: parent.verticalCenter
                        action: hero.app.action ?? Design.action("get")
                        accent: hero.app.accent ?? ""
                        size: "large"
                        surface: "window"
                        // Its ring starts where the name and tagline start.
                        leading: true
                        onPerformed: hero.pello.perform(hero.app.action, hero.app.id)
                    }
                    AppMoreMenu {
                        objectName: "heroMore"
                        anchors.verticalCenter: parent.verticalCenter
                        app: hero.app
                        pello: hero.pello
                    }
                }
                Gap { height: 8 + 4 }
                Column {
                    width: texts.width
                    spacing: 6

                    ProgressBar {
                        id: bar
                        objectName: "heroProgress"
                        visible: hero.status.bar === true
                        width: Math.min(280, texts.width)
                        from: 0
                        to: 1
                        value: hero.status.fraction ?? 0
                        readonly property color tint: hero.app.base ?? Theme.accent
                        background: Rectangle {
                            implicitHeight: 6
                            radius: 3
                            color: Qt.rgba(Theme.label.r, Theme.label.g, Theme.label.b, 0.1)
                        }
                        contentItem: Item {
                            implicitHeight: 6
                            Rectangle {
                                width: bar.visualPosition * parent.width
                                height: parent.height
                                radius: 3
                                color: bar.tint
                            }
                        }
                    }
                    Text {
                        objectName: "heroState"
                        width: texts.width
                        visible: text !== ""
                        text: hero.status.text ?? ""
                        textFormat: Text.PlainText
                        // The download's numbers change many times a second: one line that
                        // never jumps between lines, otherwise as many lines as it needs.
                        wrapMode: hero.status.bar === true ? Text.NoWrap : Text.Wrap
                        elide: Text.ElideRight
                        color: Theme.secondaryLabel
                        // Its digits are all of one width, so the numbers hold still as they count.
                        font: Typography.figures(Typography.callout.pixelSize)
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }
        }
    }
}
