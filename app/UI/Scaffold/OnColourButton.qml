// A large tinted capsule for a secondary button on a coloured surface.
import QtQuick
import Zembrot.Pello

CapsuleButton {
    kind: "tinted"
    size: "large"
    surface: "colour"
}
