// The card at the top of the Updates screen. With nothing waiting, the calm face: after a
// check that went through, a badge that draws itself in once per showing and what the
// automatic updates setting does; after a failed check, why it failed and Retry; either way
// how many apps are looked after. Else the waiting face on the brand gradient: how many
// updates are ready or available, the waiting apps' icons and, when any can start, Update
// All. The face of the current count fades in with a spring while the other goes at once,
// so the hero never says something the lists below it don't; a new count gives the symbol a
// short pulse and the title a fade. What each face says comes from C++ (UpdatesScreen).
import QtQuick
import QtQuick.Layouts
import Zembrot.Pello

Item {
    id: hero

    // {face, count, onlyReady, symbol, title, detail, watching, icons, spoken}, from the
    // screen's state.
    property var summary: ({})
    property bool canUpdateAll: false
    // Whether the badge has drawn itself in; once true it stays so while the hero lives.
    property bool drawn: false
    readonly property bool reduceMotion: Appearance.reduceMotion
    readonly property int count: summary.count ?? 0
    // Nothing waits: the calm face, up to date or after a failed check.
    readonly property bool upToDate: summary.face !== "waiting"
    readonly property bool failed: calmSummary.face === "failed"

    // What each face last showed, so that a face keeps its content while it is hidden.
    property var calmSummary: ({})
    property var waitingSummary: ({})
    function take() {
        if (summary.face === "waiting")
            waitingSummary = summary
        else
            calmSummary = summary
    }
    onSummaryChanged: take()

    signal updateAll()
    signal retry()

    objectName: "updatesHero"
    implicitHeight: upToDate ? upToDateFace.implicitHeight : waitingFace.implicitHeight
    Behavior on implicitHeight {
        enabled: !hero.reduceMotion
        NumberAnimation { duration: hero.faceDuration; easing: hero.faceEasing }
    }

    readonly property int faceDuration: Design.springDuration(0.5, 0.8)
    readonly property var faceEasing: Design.springCurve(0.5, 0.8)

    // 0 to 1 as the badge draws in.
    property real drawing: drawn ? 1 : 0
    Behavior on drawing {
        enabled: !hero.reduceMotion
        NumberAnimation { duration: 700; easing.type: Easing.OutCubic }
    }

    Component.onCompleted: {
        take()
        if (reduceMotion)
            drawn = true
        else
            drawDelay.start()
    }
    Timer {
        id: drawDelay
        interval: 150
        onTriggered: hero.drawn = true
    }

    onCountChanged: if (!reduceMotion && !upToDate) pulse.restart()
    SequentialAnimation {
        id: pulse
        ParallelAnimation {
            NumberAnimation { target: waitingSymbol; property: "scale"; to: 1.14; duration: 140; easing.type: Easing.OutQuad }
            NumberAnimation { target: waitingTitle; property: "opacity"; from: 0.2; to: 1; duration: 260; easing.type: Easing.OutQuad }
        }
        NumberAnimation { target: waitingSymbol; property: "scale"; to: 1; duration: 220; easing.type: Easing.OutBack }
    }

    // Both faces stay built, so either can fade in where the other was.
    component Face: Item {
        id: face
        property bool shown
        width: hero.width
        visible: shown
        onShownChanged: if (shown) fadeIn.restart()
        NumberAnimation {
            id: fadeIn
            target: face
            property: "opacity"
            from: 0
            to: 1
            duration: hero.reduceMotion ? 150 : hero.faceDuration
            easing: hero.reduceMotion ? Design.easeOut() : hero.faceEasing
        }
    }

    Face {
        id: upToDateFace
        objectName: "upToDateFace"
        shown: hero.upToDate
        implicitHeight: upToDateRow.implicitHeight + 44
        height: implicitHeight
        // Read as one element.
        Accessible.role: Accessible.StaticText
        Accessible.name: hero.calmSummary.spoken ?? ""

        Surface {
            anchors.fill: parent
            cornerRadius: 20
        }
        RowLayout {
            id: upToDateRow
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 20

            CheckBadge {
                id: badge
                objectName: "checkBadge"
                visible: !hero.failed
                Layout.alignment: Qt.AlignVCenter
                drawing: hero.drawing
            }
            // Why the check failed, on an orange disc.
            Item {
                objectName: "failureBadge"
                visible: hero.failed
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 72
                implicitHeight: 72
                Accessible.ignored: true
                Shadow {
                    anchors.fill: parent
                    radius: width / 2
                    blur: 12
                    offsetY: 6
                    color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.3)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    gradient: Gradient {
                        GradientStop { position: 0; color: Qt.rgba(Theme.orange.r, Theme.orange.g, Theme.orange.b, 0.85) }
                        GradientStop { position: 1; color: Qt.darker(Theme.orange, 1.25) }
                    }
                }
                SymbolGlyph {
                    objectName: "failureGlyph"
                    anchors.centerIn: parent
                    name: hero.calmSummary.symbol ?? ""
                    color: "white"
                    pixelSize: 34
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 5
                Text {
                    id: upToDateTitle
                    objectName: "upToDateTitle"
                    Layout.fillWidth: true
                    text: hero.calmSummary.title ?? ""
                    wrapMode: Text.Wrap
                    color: Theme.label
                    font.family: Typography.title2.family
                    font.pixelSize: Typography.title2.pixelSize
                    font.bold: true
                    Accessible.ignored: true
                }
                Text {
                    id: upToDateDetail
                    objectName: "upToDateDetail"
                    Layout.fillWidth: true
                    text: hero.calmSummary.detail ?? ""
                    wrapMode: Text.Wrap
                    color: Theme.secondaryLabel
                    font: Typography.body
                    Accessible.ignored: true
                }
            }
            ColumnLayout {
                Layout.leftMargin: 16 - upToDateRow.spacing
                Layout.alignment: Qt.AlignVCenter
                spacing: 8
                IconStack {
                    objectName: "upToDateIcons"
                    Layout.alignment: Qt.AlignRight
                    apps: hero.calmSummary.icons ?? []
                    size: 38
                }
                Text {
                    id: watching
                    objectName: "watchingLine"
                    Layout.alignment: Qt.AlignRight
                    text: hero.calmSummary.watching ?? ""
                    color: Theme.secondaryLabel
                    font: Typography.callout
                    Accessible.ignored: true
                }
                CapsuleButton {
                    objectName: "heroRetry"
                    visible: hero.failed
                    Layout.alignment: Qt.AlignRight
                    kind: "tinted"
                    size: "regular"
                    text: L10n.t("action.retry")
                    onClicked: hero.retry()
                }
            }
        }
    }

    Face {
        id: waitingFace
        objectName: "waitingFace"
        shown: !hero.upToDate
        implicitHeight: waitingRow.implicitHeight + 44
        height: implicitHeight
        Accessible.role: Accessible.Grouping

        BrandGradient {
            anchors.fill: parent
            cornerRadius: 20
        }
        RowLayout {
            id: waitingRow
            x: 22
            y: 22
            width: parent.width - 44
            spacing: 20

            // The symbol on a white disc.
            Item {
                id: waitingSymbol
                objectName: "waitingSymbol"
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 72
                implicitHeight: 72
                Accessible.ignored: true
                Shadow {
                    anchors.fill: parent
                    radius: width / 2
                    blur: 10
                    offsetY: 5
                    color: Qt.rgba(0, 0, 0, 0.15)
                }
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "white"
                }
                SymbolGlyph {
                    objectName: "waitingGlyph"
                    anchors.centerIn: parent
                    name: hero.waitingSummary.symbol ?? ""
                    color: Theme.accent
                    pixelSize: 34
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 5
                Text {
                    id: waitingTitle
                    objectName: "waitingTitle"
                    Layout.fillWidth: true
                    text: hero.waitingSummary.title ?? ""
                    wrapMode: Text.Wrap
                    color: "white"
                    font.family: Typography.title2.family
                    font.pixelSize: Typography.title2.pixelSize
                    font.bold: true
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Text {
                    objectName: "waitingDetail"
                    Layout.fillWidth: true
                    text: L10n.t("updates.hero.pendingDetail")
                    wrapMode: Text.Wrap
                    color: "white"
                    opacity: 0.88
                    font: Typography.body
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            ColumnLayout {
                Layout.leftMargin: 16 - waitingRow.spacing
                Layout.alignment: Qt.AlignVCenter
                spacing: 10
                IconStack {
                    objectName: "waitingIcons"
                    Layout.alignment: Qt.AlignRight
                    apps: hero.waitingSummary.icons ?? []
                    size: 38
                }
                OnAccentButton {
                    objectName: "updateAll"
                    Layout.alignment: Qt.AlignRight
                    visible: hero.canUpdateAll
                    text: L10n.t("action.updateAll")
                    onClicked: hero.updateAll()
                }
            }
        }
    }
}
