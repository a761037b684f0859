// The application's keys, one instance in each of its windows. Each copy answers only
// while its own window has the focus: two copies answering application-wide would make
// every key ambiguous, and neither would fire.
import QtQuick
import Zembrot.Pello

Item {
    id: keys

    required property PelloModel model

    visible: false

    PelloCommands {
        id: commands
        model: keys.model
    }

    Repeater {
        model: commands.shortcuts

        Item {
            required property var modelData

            Shortcut {
                sequence: modelData.sequence
                context: Qt.WindowShortcut
                onActivated: commands.trigger(modelData.command)
            }
        }
    }
}
