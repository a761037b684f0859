// A large filled capsule for a button on a coloured surface (a hero, a featured card).
import QtQuick
import Zembrot.Pello

CapsuleButton {
    kind: "filled"
    size: "large"
    surface: "colour"
}
