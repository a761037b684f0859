// The manager's release notes hanging from the button that opened them: the notes as plain
// text, selectable, in a scroll view at most 320 high.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

Popup {
    id: popup

    property string notes

    objectName: "releaseNotesPopup"
    // Above the button, centred on it, kept inside the window.
    x: ((parent ? parent.width : 0) - width) / 2
    y: -height - 6
    margins: 8
    padding: 0
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    enter: Transition {
        NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Appearance.reduceMotion ? 0 : 120 }
    }
    exit: Transition {
        NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Appearance.reduceMotion ? 0 : 100 }
    }

    background: Item {
        Shadow {
            anchors.fill: parent
            radius: 12
            blur: 18
            offsetY: 6
            color: Qt.rgba(0, 0, 0, 0.2)
        }
        Rectangle {
            anchors.fill: parent
            radius: 12
            color: Theme.dark ? "#2c2c2e" : "#fbfbfb"
            border.width: 0.5
            border.color: Theme.cardStroke
        }
    }

    contentItem: ScrollView {
        id: scroll
        implicitWidth: notesText.width
        implicitHeight: Math.min(320, notesText.implicitHeight)
        clip: true
        ScrollBar.vertical.policy: notesText.implicitHeight > 320 ? ScrollBar.AlwaysOn
                                                                  : ScrollBar.AsNeeded

        TextEdit {
            id: notesText
            objectName: "releaseNotesText"
            width: 340 + 2 * 16
            padding: 16
            text: popup.notes
            // Shown exactly as written: no markup, no Markdown.
            textFormat: TextEdit.PlainText
            readOnly: true
            selectByMouse: true
            wrapMode: TextEdit.Wrap
            color: Theme.label
            selectionColor: Qt.alpha(Theme.accent, 0.35)
            selectedTextColor: Theme.label
            font: Typography.callout
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }
}
