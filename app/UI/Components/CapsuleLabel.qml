// The capsule look without a button: a one-line title on a pill, coloured from an accent.
// Read as text; the capsule button draws itself with it.
import QtQuick
import Zembrot.Pello

Item {
    id: label

    property string text
    property string kind: "filled"      // "filled", "tinted" or "muted"
    property string size: "regular"     // "small", "regular" or "large"
    property string accent: Design.brand
    property string surface: "window"   // "window" or "colour"
    property bool hovering: false
    property string trailingSymbol: ""  // a design symbol name after the title
    // Drawn before the title, 6 apart (a symbol, a spinner); none by default.
    property Component leading: null

    readonly property var metrics: Design.metrics(size)
    readonly property var colors: Design.capsuleColors(kind, surface, accent, hovering, Theme.dark)
    readonly property bool hasSheen: kind === "filled" && surface === "window"
    readonly property color fill: colors.bg
    readonly property color ink: colors.fg
    readonly property var symbolGlyph: Design.symbol(trailingSymbol)

    implicitWidth: Math.max(metrics.minimumWidth, content.implicitWidth + 2 * metrics.padding)
    implicitHeight: metrics.minimumHeight
    // The title's baseline, so a capsule lines up with text beside it.
    baselineOffset: content.y + title.y + title.baselineOffset

    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Rectangle {
        id: capsule
        objectName: "capsuleFill"
        anchors.fill: parent
        radius: height / 2
        color: label.fill
        Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
    }

    // A soft light on the upper half of a solid capsule on the window.
    Rectangle {
        objectName: "sheen"
        visible: label.hasSheen
        anchors.fill: parent
        radius: height / 2
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.rgba(1, 1, 1, 0.22) }
            GradientStop { position: 0.5; color: Qt.rgba(1, 1, 1, 0) }
            GradientStop { position: 1.0; color: Qt.rgba(1, 1, 1, 0) }
        }
    }

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 4

        Loader {
            objectName: "capsuleLeading"
            anchors.verticalCenter: parent.verticalCenter
            active: label.leading !== null
            visible: active
            // The row's spacing and two more.
            width: item ? item.implicitWidth + 2 : 0
            sourceComponent: label.leading
        }
        Text {
            id: title
            objectName: "capsuleTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: label.text
            font.family: Typography.family
            font.pixelSize: label.metrics.fontSize
            font.weight: Font.DemiBold
            color: label.ink
            wrapMode: Text.NoWrap
            maximumLineCount: 1
            Behavior on color { ColorAnimation { duration: 120; easing.type: Easing.OutQuad } }
        }
        Text {
            visible: label.trailingSymbol !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: label.symbolGlyph.text
            font.family: label.symbolGlyph.family
            font.pixelSize: Math.round(label.metrics.fontSize * 0.95)
            font.weight: Font.Bold
            color: label.ink
            Accessible.ignored: true
        }
    }
}
