// Discover's search field over the model's search text. It takes the focus whenever the
// model counts a new search request (the Find command), and Escape clears it.
import QtQuick
import QtQuick.Controls
import Zembrot.Pello

TextField {
    id: field

    property PelloModel model

    objectName: "discoverSearch"
    implicitWidth: 240
    implicitHeight: 30
    leftPadding: 30
    rightPadding: text.length > 0 ? 28 : 10
    verticalAlignment: TextInput.AlignVCenter
    placeholderText: L10n.t("discover.searchPrompt")
    placeholderTextColor: Theme.secondaryLabel
    color: Theme.label
    selectionColor: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.35)
    selectedTextColor: Theme.label
    font: Typography.body
    text: model ? model.searchText : ""
    Accessible.name: placeholderText

    onTextEdited: if (model) model.searchText = text
    Keys.onEscapePressed: event => {
        if (text.length > 0) {
            model.searchText = ""
            event.accepted = true
        } else {
            event.accepted = false
        }
    }

    background: Rectangle {
        radius: 8
        color: Theme.dark ? Qt.rgba(1, 1, 1, 0.07) : Qt.rgba(1, 1, 1, 0.85)
        border.width: 0.5
        border.color: Theme.cardStroke

        SymbolGlyph {
            x: 9
            anchors.verticalCenter: parent.verticalCenter
            name: "magnifyingglass"
            pixelSize: 16
            color: Theme.secondaryLabel
        }
        // A text field shows its focus however it got it.
        FocusRing {
            control: field
            shapeRadius: 8
        }
    }

    AbstractButton {
        visible: field.text.length > 0
        anchors.right: parent.right
        anchors.rightMargin: 7
        anchors.verticalCenter: parent.verticalCenter
        implicitWidth: 16
        implicitHeight: 16
        focusPolicy: Qt.NoFocus
        Accessible.role: Accessible.Button
        Accessible.name: L10n.t("action.clear")
        background: null
        contentItem: SymbolGlyph {
            name: "xmark.circle.fill"
            pixelSize: 15
            color: Theme.tertiaryLabel
        }
        onClicked: field.model.searchText = ""
    }

    Connections {
        target: field.model
        function onSearchRequestsChanged() {
            field.forceActiveFocus()
            field.selectAll()
        }
    }
}
