// The Updates screen's Check Now: asks for a check through the application's command, the
// same one its Ctrl+R runs, so the key has a single binding. While a check runs it shows a
// spinner and "Checking for updates…" and is disabled. A check asks no app's update as the
// user's own.
import QtQuick
import Zembrot.Pello

CapsuleButton {
    id: checkNow

    property PelloModel model
    property bool checking: false

    objectName: "checkNowButton"
    kind: "tinted"
    size: "regular"
    enabled: !checking
    text: L10n.t(checking ? "updates.checking" : "action.checkNow")
    leading: checking ? spinner : symbol
    onClicked: commands.trigger("checkForUpdates")

    Behavior on implicitWidth {
        enabled: !Appearance.reduceMotion
        NumberAnimation { duration: 200; easing.type: Easing.OutQuad }
    }

    PelloCommands {
        id: commands
        model: checkNow.model
    }

    Component {
        id: symbol
        SymbolGlyph {
            objectName: "checkNowSymbol"
            name: "arrow.clockwise"
            color: checkNow.contentItem.ink
            pixelSize: Math.round(checkNow.contentItem.metrics.fontSize * 1.1)
        }
    }
    Component {
        id: spinner
        Spinner {
            objectName: "checkNowSpinner"
            width: 14
            height: 14
            color: checkNow.contentItem.ink
        }
    }
}
