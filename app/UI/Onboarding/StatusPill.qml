// A confirmation or a warning under a step's button: a green check or an orange mark
// before the text, on a capsule of the same colour. Coming or going, it scales from or to
// 0.9 while it fades; going, it keeps its last text until it has faded.
import QtQuick
import Zembrot.Pello

Item {
    id: pill

    // "done" or "warning"; empty hides the pill.
    property string kind
    property string text
    property bool animates: true

    readonly property bool shown: kind !== "" && text !== ""
    property string shownKind: "done"
    property string shownText

    readonly property color tone: shownKind === "done" ? Theme.green : Theme.orange

    objectName: "onboardingPill"
    implicitWidth: capsule.width
    implicitHeight: capsule.height
    visible: opacity > 0
    opacity: shown ? 1 : 0
    scale: shown ? 1 : 0.9
    Behavior on opacity {
        enabled: pill.animates
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }
    Behavior on scale {
        enabled: pill.animates
        NumberAnimation { duration: 200; easing.type: Easing.InOutQuad }
    }
    onKindChanged: remember()
    onTextChanged: remember()
    Component.onCompleted: remember()
    function remember() {
        // From the inputs, not `shown`, whose binding may not have caught up yet.
        if (kind === "" || text === "") return
        shownKind = kind
        shownText = text
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: shownText
    Accessible.ignored: !shown

    Rectangle {
        id: capsule
        width: Math.min(460, mark.width + row.spacing + words.implicitWidth + 28)
        height: row.height + 14
        radius: Math.min(height / 2, 16)
        color: Qt.rgba(pill.tone.r, pill.tone.g, pill.tone.b, 0.12)

        Row {
            id: row
            x: 14
            y: 7
            spacing: 6
            SymbolGlyph {
                id: mark
                anchors.verticalCenter: words.lineCount > 1 ? undefined : parent.verticalCenter
                name: pill.shownKind === "done" ? "checkmark.circle.fill" : "exclamationmark.circle.fill"
                color: pill.tone
                pixelSize: 15
            }
            Text {
                id: words
                width: capsule.width - 28 - mark.width - row.spacing
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                textFormat: Text.PlainText
                text: pill.shownText
                color: Theme.label
                font.family: Typography.family
                font.pixelSize: Typography.callout.pixelSize
                font.weight: Font.Medium
                Accessible.ignored: true
            }
        }
    }
}
